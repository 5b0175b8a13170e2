// SPDX-License-Identifier: GPL-3.0-or-later
// The parent's side: starting the child, reading its reply within limits and telling how it ended.
#include "core/sandbox/sandbox.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <glib.h>

#include "core/jxr/sizes.h"
#include "core/io/unique_fd.h"
#include "core/decode/decode_core.h"
#include "core/decode/layout_choice.h"
#include "core/io/file_bytes.h"
#include "core/decode/format_names.h"
#include "core/decode/plausible_size.h"
#include "core/sandbox/child.h"
#include "core/sandbox/reply.h"
#include "core/sandbox/settings.h"

namespace {

// Room for jxrlib's own working memory beside the pixels.
constexpr std::uint64_t kWorkingMemory = std::uint64_t{512} << 20;

double now_seconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child: killed and reaped unless it has been reaped already, so no
// path leaves it running.
struct Child {
    pid_t pid = -1;
    int status = 0;
    bool reaped = false;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
};

// The address space the process has now, which the child starts with.
bool address_space_now(std::uint64_t* bytes) {
    std::FILE* f = std::fopen("/proc/self/statm", "re");
    if (f == nullptr) return false;
    unsigned long long pages = 0;
    const bool ok = std::fscanf(f, "%llu", &pages) == 1;
    std::fclose(f);
    *bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    return ok;
}

// What calloc would refuse anyway: more than memory and swap together.
std::uint64_t memory_ceiling() {
    struct sysinfo info;
    if (sysinfo(&info) != 0) return std::numeric_limits<std::uint64_t>::max();
    return (static_cast<std::uint64_t>(info.totalram) + info.totalswap) * info.mem_unit;
}

// Whether `fd` has something to read (or has ended) before the deadline.
bool readable_before(int fd, double deadline) {
    for (;;) {
        const double left = deadline - now_seconds();
        if (left <= 0) return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

// Reads exactly n bytes before the deadline; false on end, error or time-out.
bool read_before(int fd, void* data, std::size_t n, double deadline) {
    U8* p = static_cast<U8*>(data);
    while (n > 0) {
        if (!readable_before(fd, deadline)) return false;
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// Waits for the child to end after its last reply; true when it exited
// with status 0. Its socket ends only as it exits (its filter allows no
// close), so once it has ended the child is soon reaped; anything more on
// it is a broken reply.
bool child_exited_cleanly(Child* child, int channel, double deadline) {
    U8 extra;
    ssize_t r;
    do {
        if (!readable_before(channel, deadline)) return false;
    } while ((r = read(channel, &extra, 1)) < 0 && errno == EINTR);
    if (r != 0) return false;
    pid_t w;
    while ((w = waitpid(child->pid, &child->status, 0)) < 0 && errno == EINTR) {
    }
    if (w != child->pid) return false;
    child->reaped = true;
    return WIFEXITED(child->status) && WEXITSTATUS(child->status) == 0;
}

bool raise_soft_limit(pid_t pid, __rlimit_resource resource, std::uint64_t soft) {
    struct rlimit now;
    if (prlimit(pid, resource, nullptr, &now) != 0) return false;
    const struct rlimit raised = {std::min<rlim_t>(soft, now.rlim_max), now.rlim_max};
    return prlimit(pid, resource, &raised, nullptr) == 0;
}

// The bytes the delivered image needs: the header gives the file's size,
// of which a preview decodes 1/reduction of each side, rounded up.
bool delivered_bytes(const DecodedImage& image, bool final_size, std::size_t* bytes) {
    if (image.width <= 0 || image.height <= 0 || image.reduction == 0) return false;
    const std::size_t r = final_size ? 1 : image.reduction;
    const std::size_t w = (static_cast<std::size_t>(image.width) + r - 1) / r;
    const std::size_t h = (static_cast<std::size_t>(image.height) + r - 1) / r;
    std::size_t count = 0;
    return checked_mul(w, h, &count) && checked_mul(count, pixel_bytes(image.layout), bytes);
}

// Whether the child's header or result is one this decode can give: a
// format jxrlib knows, the layout decode_jxr delivers for it, and pixels
// that fit in `buffer_size` bytes.
bool plausible(const DecodedImage& image, const DecodeOptions& options, bool final,
               std::uint64_t buffer_size) {
    PKPixelFormatGUID format;
    PixelLayout layout;
    std::size_t bytes = 0;
    return !Failed(delivered_layout(image.source, options, &format, &layout)) &&
           same_layout(layout, image.layout) &&
           IsEqualGUID(final ? format : image.source, image.format) &&
           delivered_bytes(image, final, &bytes) && bytes <= buffer_size;
}

struct Session {
    const DecodeOptions& options;
    const SandboxSettings& settings;
    Child& child;
    int channel;
    int pixels;
    std::size_t file_size;
    std::uint64_t start_size;  // the child's address space when it started
    double started;
    double deadline;
    std::uint64_t cpu_seconds;  // the child's CPU limit
    jxr::PixelBuffer mapped;  // the shared pixels, once the header is accepted
};

// The metadata bytes that follow `reply`, checked and parsed.
bool read_metadata_reply(Session* s, const Reply& reply, FileMetadata* metadata) {
    if (reply.metadata_size > max_metadata_bytes()) return false;
    std::vector<U8> bytes(reply.metadata_size);
    return read_before(s->channel, bytes.data(), bytes.size(), s->deadline) &&
           metadata_from(bytes, metadata);
}

// The header: checked, the shared memory sized and sealed, the child's
// limits raised for the image, the host told; then the child may go on.
ErrorCode accept_header(Session* s, const Reply& reply, DecodedImage* header,
                        std::uint64_t* buffer_size) {
    if (!image_from(reply, header) ||
        !plausible(*header, s->options, false, reply.buffer_size))
        return ErrorCode::Failed;
    // The child checked the size against the file, as this does once more
    // before any memory is committed for it; and the buffer it asks for
    // must be one that size needs.
    const auto full_width = static_cast<std::uint64_t>(header->full_width);
    const auto full_height = static_cast<std::uint64_t>(header->full_height);
    if (!size_is_plausible(full_width, full_height, s->file_size) ||
        reply.buffer_size > largest_decode_buffer(full_width, full_height))
        return ErrorCode::Failed;
    if (reply.buffer_size > memory_ceiling() ||
        reply.buffer_size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        return ErrorCode::OutOfMemory;
    if (!read_metadata_reply(s, reply, &header->metadata)) return ErrorCode::Failed;
    if (ftruncate(s->pixels, static_cast<off_t>(reply.buffer_size)) != 0)
        return ErrorCode::OutOfMemory;
    // Nobody may shrink it under the mapping, which would fault on access.
    if (fcntl(s->pixels, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return ErrorCode::Failed;

    const double seconds =
        decode_seconds(s->settings, plausible_pixels(full_width, full_height, s->file_size));
    const std::uint64_t budget = s->settings.memory_bytes > 0
                                     ? s->settings.memory_bytes
                                     : kWorkingMemory + 2 * reply.buffer_size;
    const std::uint64_t cpu =
        s->settings.cpu_seconds > 0 ? s->settings.cpu_seconds : static_cast<std::uint64_t>(seconds) + 1;
    if (!raise_soft_limit(s->child.pid, RLIMIT_AS, s->start_size + budget) ||
        !raise_soft_limit(s->child.pid, RLIMIT_CPU, cpu))
        return ErrorCode::Failed;
    s->cpu_seconds = cpu;
    if (s->settings.wall_seconds <= 0) s->deadline = s->started + seconds;

    tell_lost_bit_depth(header->source, s->options);
    if (s->options.on_header != nullptr) s->options.on_header(*header, s->options.data);
    const U8 go = 1;
    if (send(s->channel, &go, 1, MSG_NOSIGNAL) != 1) return ErrorCode::Failed;
    *buffer_size = reply.buffer_size;
    // Mapped and populated here while the child decodes, on another core:
    // the child's writes then find their pages, and the host reads them all.
    // Only now, with the size checked against the file, twice: pre-faulting
    // pays (jxr_bench, 6000 x 4000: sandboxed / in process 1.04 with it,
    // 1.13 without), but must never commit what a file merely claims.
    void* mapped = mmap(nullptr, reply.buffer_size, PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_POPULATE, s->pixels, 0);
    if (mapped == MAP_FAILED) return ErrorCode::OutOfMemory;
    s->mapped = jxr::PixelBuffer(static_cast<U8*>(mapped), jxr::PixelRelease{reply.buffer_size});
    return ErrorCode::None;
}

// Talks to the child until it is done; the pixels stay in the shared memory.
Error converse(Session* s, DecodedImage* out, std::uint64_t* buffer_size) {
    Reply reply;
    if (!read_before(s->channel, &reply, sizeof reply, s->deadline)) return error_of(ErrorCode::Failed);
    DecodedImage header;
    const bool has_header = reply.kind == static_cast<U32>(ReplyKind::Header);
    if (has_header) {
        const ErrorCode accepted = accept_header(s, reply, &header, buffer_size);
        if (accepted != ErrorCode::None) return error_of(accepted);
        // Progress only when asked for, each record further than the last.
        U32 step = 0;
        do {
            if (!read_before(s->channel, &reply, sizeof reply, s->deadline)) return error_of(ErrorCode::Failed);
            if (reply.kind != static_cast<U32>(ReplyKind::Progress)) break;
            if (s->options.on_progress == nullptr || !is_progress_after(reply, step))
                return error_of(ErrorCode::Failed);
            step = reply.progress;
            s->options.on_progress(static_cast<double>(step) / kProgressSteps,
                                   s->options.progress_data);
        } while (true);
    }
    // A failure is the child's to explain only with a failing code, and for this file.
    const auto code = static_cast<ErrorCode>(reply.code);
    if (reply.kind != static_cast<U32>(ReplyKind::Done) || !image_from(reply, out) ||
        (out->failure.kind != FailureKind::None &&
         (code == ErrorCode::None || out->failure.file_size != s->file_size)) ||
        (!has_header && !read_metadata_reply(s, reply, &out->metadata)) ||
        (has_header && reply.metadata_size != 0) ||
        !child_exited_cleanly(&s->child, s->channel, s->deadline))
        return error_of(ErrorCode::Failed);
    if (code != ErrorCode::None) {
        Error error = error_of(code, reply.system_errno);
        if (reply.message_for_source != 0) {
            char* text = unsupported_format_message(out->source);
            error.cause = text;
            g_free(text);
        }
        return error;
    }
    // Success only after a header, of the file's size it announced, reduced
    // at most to a pixel.
    if (!has_header || !plausible(*out, s->options, true, *buffer_size) ||
        out->full_width != header.full_width || out->full_height != header.full_height ||
        out->reduction != header.reduction || out->reduction == 0 ||
        static_cast<std::uint64_t>(out->width) * out->height >
            static_cast<std::uint64_t>(header.width) * header.height)
        return error_of(ErrorCode::Failed);
    out->metadata = std::move(header.metadata);
    return Error{};
}

// Whether the child's end of the socket is closed: the child is exiting,
// as its filter allows it no close.
bool channel_closed(int channel) {
    U8 next;
    ssize_t r;
    while ((r = recv(channel, &next, 1, MSG_PEEK | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    return r == 0;
}

// What ended the child of a failed conversation: a signal (jxrlib's crash,
// its filter, its CPU limit) or the clock. None when it is still alive in time.
DecodeFailure child_end(Session* s) {
    Child& child = s->child;
    if (!child.reaped && now_seconds() < s->deadline && channel_closed(s->channel)) {
        pid_t w;
        while ((w = waitpid(child.pid, &child.status, 0)) < 0 && errno == EINTR) {
        }
        child.reaped = w == child.pid;
    }
    DecodeFailure f;
    f.file_size = s->file_size;
    if (child.reaped && WIFSIGNALED(child.status)) {
        const int signal = WTERMSIG(child.status);
        f.kind = signal == SIGSYS    ? FailureKind::ForbiddenCall
                 : signal == SIGXCPU ? FailureKind::TimeLimit
                                     : FailureKind::DecoderCrashed;
        f.value = static_cast<U32>(signal);
        if (signal == SIGXCPU) f.seconds = static_cast<double>(s->cpu_seconds);
    } else if (!child.reaped && now_seconds() >= s->deadline) {
        f.kind = FailureKind::TimeLimit;
        f.seconds = s->deadline - s->started;
    }
    return f;
}

}  // namespace

Error decode_jxr_sandboxed(const char* filename, const DecodeOptions& options,
                           DecodedImage* out) {
    FileBytes file;
    Error error = begin_decode(filename, out, &file);
    if (error.failed()) return end_decode(options, std::move(error), out);

    const SandboxSettings settings = sandbox_settings();
    const UniqueFd pixels(memfd_create("jxr-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    int ends[2];
    if (pixels.fd < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return error_of(ErrorCode::Failed, errno);
    UniqueFd ours(ends[0]), theirs(ends[1]);

    if (!prepare_filter()) return error_of(ErrorCode::Failed);
    // A fork copies the page tables of every resident private page: free
    // heap pages go back to the system first.
    malloc_trim(0);
    // Measured last: the child starts with what this process has now.
    std::uint64_t start_size = 0;
    if (!address_space_now(&start_size)) return error_of(ErrorCode::Failed, errno);
    ChildSetup setup;
    setup.bytes = file.data.get();
    setup.size = file.size;
    setup.options = options;
    setup.options.on_header = nullptr;
    setup.options.on_progress = nullptr;
    setup.report_progress = options.on_progress != nullptr;
    setup.parent = getpid();
    setup.channel = theirs.fd;
    setup.pixels = pixels.fd;
    setup.address_space = start_size + kWorkingMemory;
    setup.cpu_seconds = settings.cpu_seconds > 0
                            ? settings.cpu_seconds
                            : static_cast<rlim_t>(decode_seconds(settings, 0));
    setup.trial = settings.trial;

    const double started = now_seconds();
    Child child;
    child.pid = fork();
    if (child.pid < 0)
        return error_of(errno == ENOMEM ? ErrorCode::OutOfMemory : ErrorCode::Failed, errno);
    if (child.pid == 0) run_decoding_child(setup);
    theirs.reset();

    Session session{options,
                    settings,
                    child,
                    ours.fd,
                    pixels.fd,
                    file.size,
                    start_size,
                    started,
                    started + (settings.wall_seconds > 0 ? settings.wall_seconds
                                                         : decode_seconds(settings, 0)),
                    setup.cpu_seconds,
                    {}};
    std::uint64_t buffer_size = 0;
    error = converse(&session, out, &buffer_size);
    if (error.failed()) {
        const DecodeFailure end = child_end(&session);
        if (end.kind != FailureKind::None) out->failure = end;
        return end_decode(options, std::move(error), out);
    }

    out->pixels = std::move(session.mapped);
    // An index past the two-colour map is not for the host to see.
    if (out->layout.bilevel) {
        U8* p = out->pixels.get();
        const std::size_t n = static_cast<std::size_t>(out->width) * out->height;
        for (std::size_t i = 0; i < n; ++i) p[i] &= 1;
    }
    return Error{};
}
