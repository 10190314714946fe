/*
 * Runs the `ui` command end to end and compares its exit code and printed text with the expected
 * ones. A typical test starts a FakeApp on a loopback port, writes a control file naming that port
 * and the shared token, runs the command, and then reads the request lines the server thread
 * recorded. Tests of refusals use a port without a listener, so a control file that passes its
 * checks shows up as a connection error. The last two tests call the Base64 decoder and the
 * line-based request function directly, the latter over a socket pair.
 */
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "automation/tool_result.hpp"
#include "cli_support.hpp"
#include "ui_channel.hpp"

namespace vexa::cli {
namespace {

using testing::TempDir;

// Expected tail of the messages that refuse a control file for its mode, owner or file type; the
// comparisons are exact, so a change of wording in the command must be made here too.
const std::string kHint =
    "Start the app with a control file in a folder only you can write, such as `vexa --control "
    "~/.vexa-control.json`";
const std::string kToken = "s3cret-t0ken";
// The authentication request as FakeApp records it: compact, keys in byte order, and no line feed,
// since serve() cuts it off. The token inside must stay equal to kToken, which control_text() puts
// in the file.
const std::string kAuthLine = R"({"id":1,"jsonrpc":"2.0","method":"auth","params":{"token":"s3cret-t0ken"}})";
// Unlike kAuthLine this ends in a line feed, because FakeApp sends an answer exactly as written
// and the client reads up to the line end.
const std::string kAuthOk = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"ok\":true}}\n";

// Asks the kernel which port the socket got, which is the only way to learn it after a bind to
// port 0. The port comes back in network byte order, hence ntohs.
std::uint16_t bound_port(int fd) {
  sockaddr_in address{};
  // In and out parameter: getsockname reads the room available and stores the length used.
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Returns a bound socket that does not listen yet; the caller owns the descriptor. The port stays
// 0 from the zeroed address, so the kernel picks a free one and tests need no fixed number.
int loopback_socket() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return fd;
}

// A port of the local host on which nothing listens.
std::uint16_t closed_port() {
  const int fd = loopback_socket();
  // The port has to be read before the close, while the descriptor still names the socket. As
  // listen() was not called on it, a connection attempt is refused.
  const std::uint16_t port = bound_port(fd);
  ::close(fd);
  return port;
}

// A stand-in for the editor: accepts one connection on 127.0.0.1, answers
// each request line with the next scripted answer (sent as written, so a
// test chooses the line end) and records every line it receives until the
// client closes the connection.
class FakeApp {
 public:
  // One scripted reply. With close_after the server hangs up once the text is sent, so an empty
  // text with close_after means hanging up without a reply.
  struct Answer {
    std::string text;
    bool close_after = false;
  };

  // The thread starts last, when the socket listens and port_ is set. A client may connect as soon
  // as the constructor returns, even before serve() reaches accept(), because the kernel queues
  // the connection.
  explicit FakeApp(std::vector<Answer> answers) : answers_(std::move(answers)), listener_(loopback_socket()) {
    ::listen(listener_, 1);
    port_ = bound_port(listener_);
    thread_ = std::thread([this] { serve(); });
  }
  // Joins the thread even if a test leaves early through a failed ASSERT; destroying a joinable
  // std::thread would end the process.
  ~FakeApp() { finish(); }

  std::uint16_t port() const { return port_; }

  // Waits for the exchange to end; the lines received (without line feeds)
  // and whether a client connected at all.
  const std::vector<std::string>& received() {
    // The join makes the server thread's writes visible here, so received_ needs no lock. It
    // blocks while a client is still connected, so call it after the command has returned.
    finish();
    return received_;
  }
  bool connected() {
    finish();
    return connected_;
  }

 private:
  // May run several times, from received(), connected() and the destructor: the second call finds
  // the thread already joined and listener_ at -1, and does nothing more.
  void finish() {
    // Ends only the wait for a connection. Once a client is accepted, serve() runs until that
    // client closes or an answer with close_after is sent.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    // Closed after the join, because serve() polls this descriptor until it returns.
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }

  void serve() {
    int connection = -1;
    // Polls in steps of 5 ms so that stop_ is noticed. A plain accept() would block forever in
    // tests where no client is meant to connect, and finish() would hang in the join.
    while (connection < 0 && !stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 5) > 0) connection = ::accept(listener_, nullptr, nullptr);
    }
    if (connection < 0) return;
    connected_ = true;
    // Bytes received but not yet split into lines. One recv may bring half a line or several
    // lines, so what follows a line feed is kept for the next round.
    std::string pending;
    std::size_t next = 0;
    char buffer[4096];
    for (;;) {
      const std::size_t feed = pending.find('\n');
      if (feed == std::string::npos) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        // 0 means the client closed its end and a negative value is an error; both end the
        // exchange, and an unfinished line left in pending is not recorded.
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // Recorded before the answer goes out, so a request answered by hanging up still counts.
      received_.push_back(pending.substr(0, feed));
      pending.erase(0, feed + 1);
      // With the script used up, further lines are still read and recorded but get no answer,
      // which lets a test detect a request too many.
      if (next == answers_.size()) continue;
      // MSG_NOSIGNAL below turns a send to a departed client into an error return; otherwise
      // SIGPIPE would kill the whole test program.
      const Answer& answer = answers_[next++];
      ::send(connection, answer.text.data(), answer.text.size(), MSG_NOSIGNAL);
      if (answer.close_after) break;
    }
    ::close(connection);
  }

  std::vector<Answer> answers_;
  // Owned by this object; -1 once finish() has closed it.
  int listener_;
  std::uint16_t port_ = 0;
  // Atomic because the test thread sets it while serve() reads it. connected_ and received_ are
  // plain, as they are read only after the join.
  std::atomic<bool> stop_ = false;
  bool connected_ = false;
  std::vector<std::string> received_;
  std::thread thread_;
};

// The doubled braces are fmt's escape for literal ones; only the port and the token are filled in.
std::string control_text(std::uint16_t port) {
  return fmt::format(R"({{"port": {}, "token": "{}", "version": 2}})", port, kToken);
}

// Sets the mode with chmod after writing, so the result does not depend on the umask and a
// read-only mode such as 0400 does not hinder the write that precedes it. Calls with the default
// name share one path within a folder.
std::string write_control(const TempDir& dir, const std::string& text, mode_t mode = 0600,
                          const std::string& name = "control.json") {
  const std::string path = dir.file(name);
  testing::write_file(path, text);
  ::chmod(path.c_str(), mode);
  return path;
}

std::string failure(const std::string& message) { return "vexa-cli: " + message + "\n"; }

// Takes the reason from the same helper as the command, so the test does not fix the system's
// wording for a refused connection.
std::string unreachable(std::uint16_t port) {
  return failure(fmt::format("can't reach the app on port {}: {} (is it still running?)", port,
                             ui::system_error_text(ECONNREFUSED)));
}

// Throws if the line is not JSON or has no params, which GoogleTest reports as a failure of the
// running test.
nlohmann::json params_of(const std::string& line) { return nlohmann::json::parse(line).at("params"); }

// Nothing listens on the port, so a file that passes also ends with exit code 1; the two outcomes
// differ only in the error text.
TEST(UiCommandTest, ControlFileChecks) {
  TempDir dir;
  const std::uint16_t port = closed_port();
  // Spaces after a JSON value are legal, so padding changes the size without changing the meaning.
  // That puts one case at exactly 65536 bytes, which passes, and one at 65537, which is refused.
  const std::string padded = control_text(port);
  struct Case {
    std::string text;
    mode_t mode;
    std::string reason;  // empty: the file passes and the connection is tried
  };
  // A single permission bit for group (0640) or others (0604) is enough for refusal, and the
  // message shows the mode in octal with its special bits, as in 4640. A port that is a string, a
  // fraction or negative counts as "no port", whereas 70000 is a whole number above 65535 and gets
  // its own message.
  const std::vector<Case> cases = {
      {control_text(port), 0600, ""},
      {control_text(port), 0400, ""},
      {padded + std::string(65536 - padded.size(), ' '), 0600, ""},
      {fmt::format(R"({{"port": {}, "token": ""}})", port), 0600, ""},
      {control_text(port), 0640,
       "other users have access to it (mode 640; the app writes it with mode 600). " + kHint},
      {control_text(port), 0604,
       "other users have access to it (mode 604; the app writes it with mode 600). " + kHint},
      {control_text(port), 04640,
       "other users have access to it (mode 4640; the app writes it with mode 600). " + kHint},
      {padded + std::string(65537 - padded.size(), ' '), 0600, "too large for a control file (over 64 KiB)"},
      {R"({"port": "8080", "token": "t"})", 0600, "no port"},
      {R"({"port": 8080.5, "token": "t"})", 0600, "no port"},
      {R"({"port": -1, "token": "t"})", 0600, "no port"},
      {R"({"token": "t"})", 0600, "no port"},
      {R"([8080, "t"])", 0600, "no port"},
      {R"({"port": 70000, "token": "t"})", 0600, "70000 is not a port number"},
      {R"({"port": 8080})", 0600, "no token"},
      {R"({"port": 8080, "token": 5})", 0600, "no token"},
  };
  for (const Case& c : cases) {
    const std::string path = write_control(dir, c.text, c.mode);
    testing::Run run = testing::run({"ui", "--control", path, "state"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.reason.empty() ? unreachable(port) : failure(path + ": " + c.reason))
        << std::oct << c.mode << " " << c.text.substr(0, 40);
  }

  // Not JSON: the reader's own text after the path.
  const std::string broken = write_control(dir, "{\"port\": 1,");
  testing::Run run = testing::run({"ui", "--control", broken, "state"});
  // The JSON library's wording is not fixed here; the size check only asks for at least one
  // character between the prefix and the final line feed.
  const std::string prefix = "vexa-cli: " + broken + ": ";
  EXPECT_TRUE(run.err.starts_with(prefix) && run.err.size() > prefix.size() + 1) << run.err;
}

TEST(UiCommandTest, ControlFileMustBeOwnRegularFile) {
  TempDir dir;
  const std::uint16_t port = closed_port();
  // Valid in content and mode, so the link to it can be refused only for being a link.
  const std::string good = write_control(dir, control_text(port));
  const std::string link = dir.file("link.json");
  std::filesystem::create_symlink(good, link);
  const std::string missing = dir.file("missing.json");

  struct Case {
    std::string path;
    std::string message;
  };
  std::vector<Case> cases = {
      {link, link + ": is a symbolic link, which could point at another user's file. " + kHint},
      {dir.path(), dir.path() + ": not a regular file. " + kHint},
      {missing, missing + ": " + ui::system_error_text(ENOENT)},
  };
  // The expected text can name uid 0 as the caller because this branch runs only with that
  // effective uid. For other users the owner case is left out rather than failed.
  if (::geteuid() == 0) {
    // Only the superuser can give a file away to test the owner check.
    const std::string foreign = write_control(dir, control_text(port), 0600, "foreign.json");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    cases.push_back({foreign, foreign +
                                  ": owned by another user (uid 65534; you are uid 0), who may be the one "
                                  "listening for your commands. " +
                                  kHint});
  }
  for (const Case& c : cases) {
    testing::Run run = testing::run({"ui", "--control", c.path, "state"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, failure(c.message));
  }
}

// Mistakes in the words are found before any connection is made.
TEST(UiCommandTest, WordErrorsComeBeforeTheConnection) {
  TempDir dir;
  // Here only as a witness: a command that got as far as connecting would turn connected() true at
  // the end.
  FakeApp app({{kAuthOk}});
  const std::string control = write_control(dir, control_text(app.port()));
  const std::string bad_control = write_control(dir, control_text(app.port()), 0644, "shared.json");
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // The cases also fix the order of the checks. With a good control file the word "nokey" is
  // reported, but with the shared one the file's error wins, so the file is checked before the
  // key=value words. The `click` case shows that --control may stand among the parameters.
  const std::vector<Case> cases = {
      {{"state"}, "ui: missing --control FILE (start the app with `vexa --control FILE`)"},
      {{"--control", control},
       "ui: missing method (state, inspect, click, drag, type, key, command, commands, set, open, "
       "screenshot)"},
      {{"--control", control, "--out", "shot.png"},
       "ui: missing method (state, inspect, click, drag, type, key, command, commands, set, open, "
       "screenshot)"},
      {{"click", "x=1", "--control", control, "nokey"}, "ui: expected key=value, got nokey"},
      {{"--control", control, "state", "--bogus"}, "ui: unknown option --bogus"},
      {{"--control", bad_control, "state", "nokey"},
       bad_control + ": other users have access to it (mode 644; the app writes it with mode 600). " + kHint},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"ui"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    testing::Run run = testing::run(words);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, failure(c.message));
  }
  EXPECT_FALSE(app.connected());
}

TEST(UiCommandTest, AuthenticatesThenSendsTheMethod) {
  TempDir dir;
  // The answer is one compact line, while the expected output is the result member alone, indented
  // by two spaces.
  FakeApp app({{kAuthOk}, {"{\"id\":2,\"result\":{\"page\":3,\"tools\":[],\"view\":{},\"zoom\":1.5}}\n"}});
  const std::string control = write_control(dir, control_text(app.port()));
  testing::Run run = testing::run({"ui", "--control", control, "state"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "{\n  \"page\": 3,\n  \"tools\": [],\n  \"view\": {},\n  \"zoom\": 1.5\n}\n");
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> expected = {kAuthLine,
                                             R"({"id":2,"jsonrpc":"2.0","method":"ui.state","params":{}})"};
  EXPECT_EQ(app.received(), expected);
  // The token must not leak into what the command prints.
  EXPECT_EQ(run.out.find(kToken), std::string::npos);
}

TEST(UiCommandTest, MethodNames) {
  TempDir dir;
  // Only the exact prefix "ui." keeps a word as it is. "ui" and "uix" lack the dot and "UI.x"
  // differs in case, so all three get the prefix added.
  const std::vector<std::pair<std::string, std::string>> cases = {{"state", "ui.state"},
                                                                  {"ui.state", "ui.state"},
                                                                  {"ui", "ui.ui"},
                                                                  {"uix", "ui.uix"},
                                                                  {"UI.x", "ui.UI.x"}};
  for (const auto& [word, method] : cases) {
    // A new server for each word, since a FakeApp accepts one connection and plays its script
    // once.
    FakeApp app({{kAuthOk}, {"{\"result\":null}\n"}});
    const std::string control = write_control(dir, control_text(app.port()));
    testing::Run run = testing::run({"ui", "--control", control, word});
    EXPECT_EQ(run.code, 0) << run.err;
    const auto& received = app.received();
    // ASSERT rather than EXPECT, because the next line would index past the end if the second
    // request had not arrived.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(received[1]).at("method"), method);
  }
}

TEST(UiCommandTest, ParametersFromWords) {
  TempDir dir;
  FakeApp app({{kAuthOk}, {"{\"result\":true}\n"}});
  const std::string control = write_control(dir, control_text(app.port()));
  // The nesting limit for values read as JSON: 128 levels still parse into arrays, while 129 are
  // sent as a plain string instead of causing an error.
  const std::string deepest = std::string(128, '[') + std::string(128, ']');
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  // A word splits at its first equals sign, so "a=b=c" gives the key a and the value "b=c". The
  // value is sent as JSON if it parses and as a string if not: 3 is a number, but 01 and True are
  // not JSON and stay text. Quotes force a string, as in label, and of two words with the same key
  // the last wins.
  testing::Run run =
      testing::run({"ui", "--control", control, "set", "page=3", "visible=true", "name=Report", "ids=[1,2]",
                    "label=\"3\"", "note=", "=x", "a=b=c", "n=01", "t=True", "spaced= {\"k\": null}\n",
                    "same=1", "same=2", "deep=" + deepest, "deeper=" + too_deep});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "true\n");
  // nlohmann::json turns a list of pairs that start with a string into an object and other lists
  // into arrays, so {1, 2} is an array while {{"k", nullptr}} is an object.
  nlohmann::json expected = {
      {"page", 3},
      {"visible", true},
      {"name", "Report"},
      {"ids", {1, 2}},
      {"label", "3"},
      {"note", ""},
      {"", "x"},
      {"a", "b=c"},
      {"n", "01"},
      {"t", "True"},
      {"spaced", {{"k", nullptr}}},
      {"same", 2},
      {"deep", nlohmann::json::parse(deepest)},
      {"deeper", too_deep},
  };
  const auto& received = app.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(params_of(received[1]), expected);
  // Members in byte order of their keys, compact.
  EXPECT_TRUE(received[1].find(R"("params":{"":"x","a":"b=c","deep":[[)") != std::string::npos)
      << received[1];
}

TEST(UiCommandTest, Responses) {
  TempDir dir;
  struct Case {
    FakeApp::Answer auth, method;
    std::string out;  // printed result
    std::string error;
    // Request lines the server must have seen: 1 when authentication fails, as the method must
    // then not be sent, otherwise 2.
    std::size_t requests;
  };
  // Accepted forms include a line ending in CR LF, a last line cut off by the close instead of a
  // line feed, and a response without a result, which prints null. The mere presence of an error
  // member means failure, even if it is null or stands next to a result; its message is shown only
  // if it is a string, otherwise the text is "error".
  const std::vector<Case> cases = {
      {{kAuthOk},
       {"{\"id\":2,\"result\":{\"a\":[1,\"x\"]}}\r\n"},
       "{\n  \"a\": [\n    1,\n    \"x\"\n  ]\n}\n",
       "",
       2},
      {{kAuthOk}, {"{\"result\":null}\n"}, "null\n", "", 2},
      {{kAuthOk}, {"{\"id\":2}\n"}, "null\n", "", 2},
      {{kAuthOk}, {"[1,2]\n"}, "null\n", "", 2},
      {{kAuthOk}, {"{\"result\":7}", true}, "7\n", "", 2},
      {{"{\"error\":{\"code\":-32001,\"message\":\"invalid token\"},\"id\":1}\n"},
       {""},
       "",
       "invalid token",
       1},
      {{kAuthOk}, {"{\"error\":null,\"result\":1}\n"}, "", "error", 2},
      {{kAuthOk}, {"{\"error\":{\"message\":5}}\n"}, "", "error", 2},
      {{kAuthOk}, {"{\"error\":\"busy\"}\n"}, "", "error", 2},
      {{"", true}, {""}, "", "the app closed the connection", 1},
      {{kAuthOk}, {"{\"result\":\"\xff\"}\n"}, "", "stream did not contain valid UTF-8", 2},
  };
  for (const Case& c : cases) {
    FakeApp app({c.auth, c.method});
    const std::string control = write_control(dir, control_text(app.port()));
    testing::Run run = testing::run({"ui", "--control", control, "state"});
    EXPECT_EQ(run.out, c.out) << c.method.text;
    EXPECT_EQ(run.err, c.error.empty() ? "" : failure(c.error)) << c.method.text;
    EXPECT_EQ(run.code, c.error.empty() ? 0 : 1);
    EXPECT_EQ(app.received().size(), c.requests) << c.method.text;
  }

  // A response that is not JSON fails with the reader's text.
  FakeApp app({{kAuthOk}, {"hello\n"}});
  const std::string control = write_control(dir, control_text(app.port()));
  testing::Run run = testing::run({"ui", "--control", control, "state"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.out, "");
  // The prefix takes 10 characters and the line feed one, so a size over 12 means at least two
  // characters of explanation.
  EXPECT_TRUE(run.err.starts_with("vexa-cli: ") && run.err.size() > 12) << run.err;
}

TEST(UiCommandTest, NothingListening) {
  TempDir dir;
  const std::uint16_t port = closed_port();
  testing::Run run = testing::run({"ui", "--control", write_control(dir, control_text(port)), "state"});
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err, unreachable(port));
}

TEST(UiCommandTest, Screenshots) {
  TempDir dir;
  // Large enough that the response spans several reads.
  std::string image = "\x89PNG\r\n\x1a\n";
  // Fills up to 30000 bytes. Since 7 and 256 share no factor, i * 7 runs through all 256 byte
  // values, zero and line feed included, so any text handling of the file would show. Encoded,
  // this makes 40000 characters.
  for (int i = 0; image.size() < 30000; ++i) image.push_back(static_cast<char>(i * 7));
  const std::string encoded =
      automation::mcp::base64(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
  const std::string shot = fmt::format("{{\"result\":{{\"height\":2,\"png_base64\":\"{}\"}}}}\n", encoded);
  const std::string shot_file = dir.file("shot.png");
  // The folder "no" is not created, so the command must refuse this path.
  const std::string missing_folder = dir.file("no/shot.png");

  // An error of "*" means that only the start of the message is compared.
  struct Case {
    std::string answer;
    std::vector<std::string> out_words;
    std::string out, error;
  };
  // Only a string member png_base64 is decoded and replaced by the "written to" note. With that
  // member absent or a number, or a result that is itself a string, --out has no effect and the
  // result prints unchanged. "aGk" lacks its padding and fails.
  const std::vector<Case> cases = {
      {shot,
       {"--out", shot_file},
       fmt::format("{{\n  \"height\": 2,\n  \"png_base64\": \"written to {}\"\n}}\n", shot_file),
       ""},
      {shot, {}, fmt::format("{{\n  \"height\": 2,\n  \"png_base64\": \"{}\"\n}}\n", encoded), ""},
      {"{\"result\":{\"height\":2}}\n", {"--out", shot_file}, "{\n  \"height\": 2\n}\n", ""},
      {"{\"result\":{\"png_base64\":5}}\n", {"--out", shot_file}, "{\n  \"png_base64\": 5\n}\n", ""},
      {"{\"result\":\"aGk=\"}\n", {"--out", shot_file}, "\"aGk=\"\n", ""},
      {"{\"result\":{\"png_base64\":\"aGk\"}}\n", {"--out", shot_file}, "", "*"},
      // Refused before the app is asked.
      {shot, {"--out", missing_folder}, "", "ui: --out " + missing_folder + ": the folder " + dir.file("no") + " does not exist"},
  };
  for (const Case& c : cases) {
    // The old content is longer than the image, so a write that did not truncate would leave a
    // tail of x behind. It also reveals a file touched in the cases that must not write.
    testing::write_file(shot_file, std::string(40000, 'x'));
    FakeApp app({{kAuthOk}, {c.answer}});
    std::vector<std::string> words = {"ui", "--control", write_control(dir, control_text(app.port())),
                                      "screenshot"};
    words.insert(words.end(), c.out_words.begin(), c.out_words.end());
    testing::Run run = testing::run(words);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.code, c.error.empty() ? 0 : 1) << run.err;
    if (c.error == "*") {
      EXPECT_TRUE(run.err.starts_with("vexa-cli: invalid Base64")) << run.err;
    } else {
      EXPECT_EQ(run.err, c.error.empty() ? "" : failure(c.error));
    }
    // Derived from the expected output: either the file holds exactly the image, or all 40000 old
    // bytes are still there, also after a decoding error.
    const bool written = c.out.find("written to") != std::string::npos;
    EXPECT_EQ(testing::read_file(shot_file), written ? image : std::string(40000, 'x'));
  }
}

TEST(UiChannelTest, Base64) {
  struct Case {
    std::string text;
    std::string bytes;
    bool ok;
  };
  // Padding leaves spare bits that must be zero. In "aGk=" the k is 36, binary 100100, and its
  // last two bits are spare and zero; l is 37, binary 100101, so "aGl=" is refused. In "aQ==" four
  // bits are spare: Q is 010000 and passes, R is 010001 and does not.
  const std::vector<Case> cases = {
      {"", "", true},          {"aGk=", "hi", true},
      {"aGk", "", false},                            // padding missing
      {"aGk=aGk=", "", false},                       // padding inside
      {"aGl=", "", false},                           // unused bits set
      {"aQ==", "i", true},     {"aR==", "", false},  // unused bits set
      {"a===", "", false},     {"+/+/", "\xfb\xff\xbf", true},
      {"-_-_", "", false},  // the URL alphabet is not standard Base64
      {"aG k", "", false},     {"aGk=\n", "", false},
  };
  for (const Case& c : cases) {
    auto decoded = ui::decode_base64(c.text);
    // Stops the test on a mismatch, because the branches below read the value or the error
    // according to c.ok.
    ASSERT_EQ(decoded.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded.error().empty());
    }
  }
}

// One call reads one line, so an answer that arrives early waits for the
// next call; failures of the socket give the system's texts.
TEST(UiChannelTest, OneLinePerCall) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ui::Handle peer(pair[1]);
  ui::Handle writer(pair[0]);
  // 20 ms keeps the time-out case short. The option belongs to the socket, not the descriptor, so
  // it also holds for the duplicate that the reader gets below.
  timeval timeout{0, 20'000};
  ASSERT_EQ(::setsockopt(writer.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
  // The reader owns a duplicate, so that it and writer each close a descriptor of their own.
  ui::LineReader reader(ui::Handle(::dup(writer.get())));

  const std::string answers = "{\"result\":1}\n{\"result\":2}\n";
  // Both answers are in the socket before the first call. If the reader dropped what follows the
  // first line feed, the second call would find nothing and time out.
  ASSERT_EQ(::write(peer.get(), answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
  auto first = ui::call(writer.get(), reader, 1, "auth", nlohmann::json::object());
  // The keys are given as b, a and must go out as a, b. The answers carry no id, and the call
  // accepts them all the same.
  auto second = ui::call(writer.get(), reader, 2, "ui.x", {{"b", 1}, {"a", "z"}});
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 1);
  EXPECT_EQ(*second, 2);
  char sent[256] = {};
  const ssize_t n = ::read(peer.get(), sent, sizeof sent);
  EXPECT_EQ(std::string(sent, static_cast<std::size_t>(n)),
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"auth\",\"params\":{}}\n"
            "{\"id\":2,\"jsonrpc\":\"2.0\",\"method\":\"ui.x\",\"params\":{\"a\":\"z\",\"b\":1}}\n");

  // No answer within the read time-out.
  auto timed_out = ui::call(writer.get(), reader, 3, "ui.x", nlohmann::json::object());
  ASSERT_FALSE(timed_out);
  // An expired SO_RCVTIMEO makes the read fail with EAGAIN, and the call passes on that text.
  EXPECT_EQ(timed_out.error(), ui::system_error_text(EAGAIN));

  // The peer gone: the write fails.
  peer = ui::Handle();
  // Assigning an empty Handle closed the peer's descriptor, so this write has no receiver. The
  // call must return EPIPE as an error; a SIGPIPE left at its default would end the test program.
  auto gone = ui::call(writer.get(), reader, 4, "ui.x", nlohmann::json::object());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), ui::system_error_text(EPIPE));
}

}  // namespace
}  // namespace vexa::cli
