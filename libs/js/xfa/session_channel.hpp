// The two channels between the engine and an XFA session thread, and the
// engine's end of them. Internal to this module (its sources and tests).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "js/xfa/session.hpp"

namespace vexa::js::xfa {

using Clock = std::chrono::steady_clock;

// What the session thread tells the engine.
struct SessionMessage {
  enum class Kind : std::uint8_t {
    Ready,    // the thread is up and waits for requests (sent once, first)
    Started,  // the thread took the current request; its script starts now
    Done,     // the answer of the current request
  };
  Kind kind = Kind::Ready;
  std::unique_ptr<SessionAnswer> answer;  // Done only
};

// A request channel (engine to thread) and an answer channel (thread to
// engine), both unbounded and first in, first out. Each side closes its ends
// when it goes: the engine when it drops its link, the thread when it ends.
struct SessionChannel {
  struct Closed {};
  struct TimedOut {};
  using Received = std::variant<SessionMessage, Closed, TimedOut>;

  // Engine side. False once the thread has gone.
  bool send_request(std::unique_ptr<SessionRequest> request);
  // The next answer message; Closed when the thread has gone and nothing is
  // left to read; TimedOut at `until` (none: wait without a limit).
  Received receive(std::optional<Clock::time_point> until);
  void close_engine_end();

  // Thread side. The next request, or null once the engine has gone.
  std::unique_ptr<SessionRequest> take_request();
  // False once the engine has gone (the message is dropped).
  bool send(SessionMessage message);
  void close_thread_end();

 private:
  std::mutex mutex_;
  std::condition_variable requests_waiting_;
  std::condition_variable answers_waiting_;
  std::deque<std::unique_ptr<SessionRequest>> requests_;
  std::deque<SessionMessage> answers_;
  bool engine_gone_ = false;
  bool thread_gone_ = false;
};

// The engine's end of a running session thread. Dropping it closes the
// request channel (the idle thread then ends) and cancels whatever the thread
// still runs, since nobody will read its answer.
struct SessionLink {
  SessionLink(std::shared_ptr<SessionChannel> to_thread, CancelFlag thread_cancel)
      : channel(std::move(to_thread)), cancel(std::move(thread_cancel)) {}
  ~SessionLink();
  SessionLink(const SessionLink&) = delete;
  SessionLink& operator=(const SessionLink&) = delete;

  std::shared_ptr<SessionChannel> channel;
  CancelFlag cancel;
};

// The moment `after` has passed since `start`; none when it cannot be
// represented.
std::optional<Clock::time_point> deadline_after(Clock::time_point start, const Duration& after);

// Waits for a new thread's Ready until `start_timeout` has passed: nothing
// when it came, else why the thread is given up.
std::optional<std::string> await_ready(SessionChannel& channel, const Duration& start_timeout);

// Builds one engine context and evaluates a direct eval in it, once per
// process; later calls answer at once. False when the context could not be
// made (the next call tries again).
bool warm_up_engine();

}  // namespace vexa::js::xfa
