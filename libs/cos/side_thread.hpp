#pragma once

namespace vexa::cos {

// The processor the calling thread runs on, or -1 where the system does not
// tell.
int current_processor();

// Moves the calling thread, a task started beside the thread that runs on
// `processor`, to another processor when it finds itself on that one. A new
// thread starts on its parent's processor, and the scheduler may leave the
// two sharing it, taking turns of a clock tick each, while other processors
// stand idle: the reads of an open then wait for the task beside them. The
// thread is bound away from the processor only for its move; afterwards it
// may run anywhere again. Does nothing where the system has no such
// calls, or when the thread may run on no other processor.
void leave_processor(int processor);

}  // namespace vexa::cos
