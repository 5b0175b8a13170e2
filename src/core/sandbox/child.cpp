// SPDX-License-Identifier: GPL-3.0-or-later
// The child's confinement (limits, descriptors, capabilities, the seccomp filter) and its decode.
#include "core/sandbox/child.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

#include "core/io/unique_fd.h"
#include "core/decode/decode_core.h"
#include "core/sandbox/reply.h"

namespace {

constexpr int kExitUnconfined = 70;

struct FilterRelease {
    void operator()(void* ctx) const { seccomp_release(ctx); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

bool write_all(int fd, const void* data, std::size_t n) {
    const U8* p = static_cast<const U8*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// libgimp's handlers talk to the host: none of them may run here.
void reset_signals() {
    for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's socket and memfd move to these numbers, so that its filter
// is the same for every child and can be built once.
constexpr int kChannelFd = 3;
constexpr int kPixelsFd = 4;

// The two descriptors the child works with at their fixed numbers, every
// other one closed.
bool keep_only_own_descriptors(int channel, int pixels) {
    // Above both fixed numbers first, so that moving one cannot close the other.
    const int c = fcntl(channel, F_DUPFD, kPixelsFd + 1);
    const int p = fcntl(pixels, F_DUPFD, kPixelsFd + 1);
    return c >= 0 && p >= 0 && dup2(c, kChannelFd) == kChannelFd &&
           dup2(p, kPixelsFd) == kPixelsFd && close_range(0, kChannelFd - 1, 0) == 0 &&
           close_range(kPixelsFd + 1, ~0u, 0) == 0;
}

bool set_limit(__rlimit_resource_t resource, rlim_t soft, bool hard_too) {
    struct rlimit now;
    if (getrlimit(resource, &now) != 0) return false;
    const struct rlimit lowered = {std::min(soft, now.rlim_max), hard_too ? soft : now.rlim_max};
    return setrlimit(resource, &lowered) == 0;
}

// The address space and CPU keep their hard limits so that the parent can
// raise the soft ones once it knows the image's size.
bool lower_limits(const ChildSetup& setup) {
    return set_limit(RLIMIT_CORE, 0, true) && set_limit(RLIMIT_FSIZE, 0, true) &&
           set_limit(RLIMIT_NOFILE, 0, true) && set_limit(RLIMIT_AS, setup.address_space, false) &&
           set_limit(RLIMIT_CPU, setup.cpu_seconds, false);
}

// Memory (never executable), the one socket, leaving, and what abort()
// needs (its tgkill narrowed by install_own_signal_filter); writes elsewhere
// (jxrlib prints some warnings) fail as on a closed descriptor. Anything
// else kills the process.
FilterPtr build_filter() {
    FilterPtr ctx(seccomp_init(SCMP_ACT_KILL_PROCESS));
    if (!ctx) return nullptr;
    void* f = ctx.get();
    const auto allow = [f](int call) { return seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 0) == 0; };
    const auto allow_prot = [f](int call, unsigned arg) {
        return seccomp_rule_add(f, SCMP_ACT_ALLOW, call, 1,
                                scmp_arg_cmp{arg, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0}) == 0;
    };
    const auto on_channel = [f](scmp_compare op, uint32_t action, int call) {
        return seccomp_rule_add(f, action, call, 1, scmp_arg_cmp{0, op, kChannelFd, 0}) == 0;
    };
    const int calls[] = {SCMP_SYS(brk),        SCMP_SYS(munmap),      SCMP_SYS(mremap),
                         SCMP_SYS(madvise),    SCMP_SYS(exit_group),  SCMP_SYS(exit),
                         SCMP_SYS(rt_sigprocmask), SCMP_SYS(getpid),  SCMP_SYS(gettid),
                         SCMP_SYS(tgkill)};
    for (int call : calls)
        if (!allow(call)) return nullptr;
    const bool ok = allow_prot(SCMP_SYS(mmap), 2) && allow_prot(SCMP_SYS(mprotect), 2) &&
                    on_channel(SCMP_CMP_EQ, SCMP_ACT_ALLOW, SCMP_SYS(read)) &&
                    on_channel(SCMP_CMP_EQ, SCMP_ACT_ALLOW, SCMP_SYS(write)) &&
                    on_channel(SCMP_CMP_EQ, SCMP_ACT_ALLOW, SCMP_SYS(writev)) &&
                    on_channel(SCMP_CMP_NE, SCMP_ACT_ERRNO(EBADF), SCMP_SYS(write)) &&
                    on_channel(SCMP_CMP_NE, SCMP_ACT_ERRNO(EBADF), SCMP_SYS(writev));
    return ok ? std::move(ctx) : nullptr;
}

// The filter as a BPF program, built by libseccomp once per process.
const std::vector<sock_filter>& filter_program() {
    static const std::vector<sock_filter> program = [] {
        std::vector<sock_filter> p;
        const FilterPtr ctx = build_filter();
        const UniqueFd out(memfd_create("jxr-filter", MFD_CLOEXEC));
        struct stat st;
        if (!ctx || out.fd < 0 || seccomp_export_bpf(ctx.get(), out.fd) != 0 ||
            fstat(out.fd, &st) != 0 || st.st_size <= 0 ||
            st.st_size % static_cast<off_t>(sizeof(sock_filter)) != 0)
            return p;
        p.resize(static_cast<std::size_t>(st.st_size) / sizeof(sock_filter));
        if (pread(out.fd, p.data(), static_cast<std::size_t>(st.st_size), 0) != st.st_size)
            p.clear();
        return p;
    }();
    return program;
}

// A plug-in of a host run as root has every capability: none is left to the
// child, which needs none.
bool drop_capabilities() {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return syscall(SYS_capset, &header, none) == 0;
}

// glibc looks up its assertion message in libc's catalogue, which it would
// open, unless the locale is C: then a failed assertion in jxrlib ends in
// SIGABRT in every locale, not in a forbidden call. This thread's locale
// only: setlocale would take a lock that another of the parent's threads
// may have held at the fork.
bool use_c_locale() {
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c != static_cast<locale_t>(nullptr) && uselocale(c) != static_cast<locale_t>(nullptr);
}

// abort() sends SIGABRT to its own thread with tgkill: the one use left.
// Built here, after the fork, as only the child knows its process id (its
// one thread's id is the same). The kernel runs both filters and the
// stricter answer wins: the shared one allows tgkill, this one everything
// but other uses of it.
bool install_own_signal_filter() {
    const FilterPtr ctx(seccomp_init(SCMP_ACT_ALLOW));
    if (!ctx) return false;
    void* f = ctx.get();
    const scmp_datum_t self = static_cast<scmp_datum_t>(getpid());
    return seccomp_rule_add(f, SCMP_ACT_KILL_PROCESS, SCMP_SYS(tgkill), 1,
                            SCMP_A0_32(SCMP_CMP_NE, self)) == 0 &&
           seccomp_rule_add(f, SCMP_ACT_KILL_PROCESS, SCMP_SYS(tgkill), 1,
                            SCMP_A2_32(SCMP_CMP_NE, SIGABRT)) == 0 &&
           seccomp_load(f) == 0;
}

// No new privileges first: without it an unprivileged process may not
// install a filter, and the filter then binds every later exec too.
bool install_filter(const std::vector<sock_filter>& program) {
    if (program.empty()) return false;
    struct sock_fprog prog = {static_cast<unsigned short>(program.size()),
                              const_cast<sock_filter*>(program.data())};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

void run_trial(const ChildSetup& setup) {
    switch (setup.trial) {
        case ChildTrial::None: return;
        case ChildTrial::OpenFile: open("/etc/passwd", O_RDONLY); return;
        case ChildTrial::OpenSocket: socket(AF_INET, SOCK_STREAM, 0); return;
        case ChildTrial::Spin:
            for (volatile unsigned long n = 0;; n = n + 1) {
            }
        case ChildTrial::Crash: {
            // A real fault, as jxrlib dies on a bad file (raise would be a
            // tgkill with SIGSEGV, which the filter refuses).
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (page != MAP_FAILED) *static_cast<volatile U8*>(page) = 1;
            return;
        }
        case ChildTrial::Abort: abort();
        // A thread of that id is not in the parent's group: were the call
        // let through, it would fail and hurt nobody.
        case ChildTrial::SignalOtherGroup:
            syscall(SYS_tgkill, setup.parent, getpid(), SIGABRT);
            return;
        case ChildTrial::SignalOtherSignal: syscall(SYS_tgkill, getpid(), gettid(), SIGUSR1); return;
        case ChildTrial::Kill: kill(getpid(), SIGABRT); return;
    }
}

struct ChildSink {
    const ChildSetup* setup;
    bool header_sent = false;

    // Tells the parent the header and the size, waits until it has sized
    // the shared memory, and maps it.
    static ERR on_header(const DecodedImage& header, std::size_t size, jxr::PixelBuffer* buffer,
                         void* self) {
        auto* sink = static_cast<ChildSink*>(self);
        const ChildSetup& setup = *sink->setup;
        sink->header_sent = true;
        Reply reply = reply_from(ReplyKind::Header, header);
        reply.buffer_size = size;
        const std::vector<U8> metadata = metadata_bytes(header.metadata);
        reply.metadata_size = metadata.size();
        U8 go = 0;
        if (!write_all(setup.channel, &reply, sizeof reply) ||
            !write_all(setup.channel, metadata.data(), metadata.size()) ||
            read(setup.channel, &go, 1) != 1 || go != 1)
            return WMP_errFail;
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, setup.pixels, 0);
        if (p == MAP_FAILED) return errno == ENOMEM ? WMP_errOutOfMemory : WMP_errFail;
        *buffer = jxr::PixelBuffer(static_cast<U8*>(p), jxr::PixelRelease{size});
        return WMP_errSuccess;
    }

    // A parent that is gone or stuck shows in the Done record's write.
    static void on_progress(U32 step, void* self) {
        const Reply reply = progress_reply(step);
        write_all(static_cast<ChildSink*>(self)->setup->channel, &reply, sizeof reply);
    }
};

}  // namespace

bool prepare_filter() { return !filter_program().empty(); }

void run_decoding_child(const ChildSetup& setup) {
    reset_signals();
    // Dies with the plug-in.
    const std::vector<sock_filter>& program = filter_program();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != setup.parent ||
        !keep_only_own_descriptors(setup.channel, setup.pixels) || !drop_capabilities() ||
        !use_c_locale() || !install_own_signal_filter() || !lower_limits(setup) ||
        !install_filter(program))
        _exit(kExitUnconfined);
    ChildSetup own = setup;
    own.channel = kChannelFd;
    own.pixels = kPixelsFd;
    run_trial(setup);

    ChildSink child{&own};
    const PixelSink sink = {&ChildSink::on_header,
                            setup.report_progress ? &ChildSink::on_progress : nullptr, &child};
    DecodedImage image;
    errno = 0;
    Error error = decode_jxr_from_memory(setup.bytes, setup.size, setup.options, sink, &image);
    // jxrlib turns some failed allocations into a plain failure.
    if (error.code == ErrorCode::Failed && errno == ENOMEM)
        error = error_of(ErrorCode::OutOfMemory, ENOMEM);
    Reply done = reply_from(ReplyKind::Done, image);
    done.code = static_cast<U32>(error.code);
    done.system_errno = error.system_errno;
    // The parent words the cause again from the source format.
    done.message_for_source = !error.cause.empty();
    // Metadata read before a failure comes with the Done record instead.
    const std::vector<U8> metadata =
        child.header_sent ? std::vector<U8>{} : metadata_bytes(image.metadata);
    done.metadata_size = metadata.size();
    _exit(write_all(own.channel, &done, sizeof done) &&
                  write_all(own.channel, metadata.data(), metadata.size())
              ? 0
              : kExitUnconfined);
}
