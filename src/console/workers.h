// Worker processes: copies of this process made with fork, each joined to the parent by two
// pipes (orders in, results out). Every buffered stream is flushed before the copy is made, so
// that nothing waiting in a buffer is written twice; a worker ends with endWorker, which writes
// no buffer at all.
#pragma once

#include <cstddef>
#include <vector>

namespace tavon {

struct WorkerLink {
    int pid = -1;
    int orders = -1;   // parent's end: written by the parent, read by the worker
    int results = -1;  // parent's end: read by the parent, written by the worker
};

// In the parent: answers true with link filled; in the worker: answers true with link.pid 0 and
// link.orders / link.results the worker's ends. False when the pipes or the process cannot be made.
bool startWorker(WorkerLink& link);
// The worker's end: no buffer flushed, no exit handler run.
[[noreturn]] void endWorker(int code);

// Whole transfers on a pipe; false at end of file or an error (EINTR is retried).
bool writeWhole(int fd, const void* data, size_t size);
bool readWhole(int fd, void* data, size_t size);

// The parent's end of a results pipe read through a buffer of its own: a worker's many small
// records cost one read each buffer-full instead of one or two each.
struct BufferedPipe {
    int fd = -1;
    std::vector<char> data;
    size_t start = 0, end = 0;
    bool waiting() const { return start < end; }  // bytes read and not yet taken
};
// As readWhole, through the buffer: reads from the pipe only when the buffer holds too little.
bool readBuffered(BufferedPipe& pipe, void* data, size_t size);

// Waits up to timeoutMs for one of fds to be readable (or at end of file): answers its index,
// -1 when the time passed.
int waitReadable(const std::vector<int>& fds, int timeoutMs);

// Ends a worker at once and closes the parent's ends; a finished worker is waited for. Answers
// the worker's exit code, or minus the signal number that ended it.
int stopWorker(WorkerLink& link, bool kill);

}  // namespace tavon
