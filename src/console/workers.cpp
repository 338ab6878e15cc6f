/*
 * Forks worker processes and moves blocks of bytes between them and the parent over two pipes, one
 * each way. startWorker returns in both processes, a pid of 0 in the link marking the child, and
 * each side keeps only its own two ends. stopWorker closes the parent's ends and collects the exit
 * status.
 */
#include "console/workers.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavon {

bool startWorker(WorkerLink& link) {
    int down[2], up[2];
    if (::pipe(down) != 0) return false;
    if (::pipe(up) != 0) {
        ::close(down[0]);
        ::close(down[1]);
        return false;
    }
    // Text still in stdio buffers would be copied by the fork and could be written twice.
    std::fflush(nullptr);
    int pid = ::fork();
    if (pid < 0) {
        for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
        return false;
    }
    if (pid == 0) {
        ::close(down[1]);
        ::close(up[0]);
        link.pid = 0;
        link.orders = down[0];
        link.results = up[1];
        return true;
    }
    ::close(down[0]);
    ::close(up[1]);
    link.pid = pid;
    link.orders = down[1];
    link.results = up[0];
    return true;
}

void endWorker(int code) { ::_exit(code); }

bool writeWhole(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// End of file before size bytes counts as failure, even when part of the block has been stored.
bool readWhole(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// With 8 bytes held and 12 asked for, it copies 8, refills and copies 4. Bytes held here no longer
// make the descriptor readable, so waitReadable cannot report them.
bool readBuffered(BufferedPipe& pipe, void* data, size_t size) {
    constexpr size_t kBufferBytes = 256 * 1024;
    char* out = static_cast<char*>(data);
    while (size > 0) {
        if (pipe.start == pipe.end) {
            if (pipe.data.size() < kBufferBytes) pipe.data.resize(kBufferBytes);
            pipe.start = pipe.end = 0;
            ssize_t n = ::read(pipe.fd, pipe.data.data(), pipe.data.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            pipe.end = size_t(n);
        }
        size_t taken = pipe.end - pipe.start < size ? pipe.end - pipe.start : size;
        std::memcpy(out, pipe.data.data() + pipe.start, taken);
        pipe.start += taken;
        out += taken;
        size -= taken;
    }
    return true;
}

int waitReadable(const std::vector<int>& fds, int timeoutMs) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
    int n = ::poll(polled.data(), polled.size(), timeoutMs);
    if (n <= 0) return -1;
    // The answer is an index into fds, not a descriptor. A hang-up counts as ready so that the
    // reader meets the end of file.
    for (size_t i = 0; i < polled.size(); ++i)
        if (polled[i].fd >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR))) return int(i);
    return -1;
}

int stopWorker(WorkerLink& link, bool kill) {
    if (link.pid <= 0) return 0;
    if (kill) ::kill(link.pid, SIGKILL);
    // Closed before the wait: a worker blocked reading orders can see end of file only once this
    // write end is gone.
    if (link.orders >= 0) ::close(link.orders);
    if (link.results >= 0) ::close(link.results);
    link.orders = link.results = -1;
    int status = 0;
    while (::waitpid(link.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A second stop now returns 0 at once. An exit code of 3 comes back as 3, an end by SIGKILL as
    // -9.
    link.pid = -1;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

}  // namespace tavon
