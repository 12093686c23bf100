// The socket library over host sockets. Every host descriptor is non-blocking; the library's
// blocking mode is emulated with poll, so that every wait can be cancelled: a waiting thread
// polls its own eventfd beside the sockets, and so_cancel and soclose write to it.
#include "hostnet.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace halo::net {

namespace {

// Carries out the library's socket calls by mapping its handles to shared Sock objects in one
// mutex-guarded table. A typical call clears the thread's error, looks up the socket, converts
// constants or addresses and makes the host call; when that would block on a blocking socket,
// retry waits in waitFor and tries again. The shared pointer keeps the descriptor open while a
// call still uses it, even if another thread closes the handle. Host errors are translated to the
// library's numbers and kept per thread. Name lookups copy their results into per-thread stores.
constexpr int SOCEPERM = 10001, SOCEINTR = 10004, SOCENXIO = 10006, SOCEACCES = 10013,
              SOCEFAULT = 10014, SOCEINVAL = 10022, SOCEMFILE = 10024, SOCEPIPE = 10032,
              SOCEWOULDBLOCK = 10035, SOCEINPROGRESS = 10036, SOCEALREADY = 10037,
              SOCENOTSOCK = 10038, SOCEDESTADDRREQ = 10039, SOCEMSGSIZE = 10040,
              SOCEPROTOTYPE = 10041, SOCENOPROTOOPT = 10042, SOCEPROTONOSUPPORT = 10043,
              SOCESOCKTNOSUPPORT = 10044, SOCEOPNOTSUPP = 10045, SOCEPFNOSUPPORT = 10046,
              SOCEAFNOSUPPORT = 10047, SOCEADDRINUSE = 10048, SOCEADDRNOTAVAIL = 10049,
              SOCENETDOWN = 10050, SOCENETUNREACH = 10051, SOCENETRESET = 10052,
              SOCECONNABORTED = 10053, SOCECONNRESET = 10054, SOCENOBUFS = 10055,
              SOCEISCONN = 10056, SOCENOTCONN = 10057, SOCESHUTDOWN = 10058, SOCETIMEDOUT = 10060,
              SOCECONNREFUSED = 10061, SOCELOOP = 10062, SOCENAMETOOLONG = 10063,
              SOCEHOSTDOWN = 10064, SOCEHOSTUNREACH = 10065;

// Per thread, so one thread's failure does not overwrite the error another is about to read. Name
// lookups report through hostError instead.
thread_local int lastError = 0;
thread_local int hostError = 0;

// Zero must stay zero, because getSockOpt also sends the pending socket error through here. Host
// errors without a case become SOCEINVAL.
int fromHost(int e) {
    switch (e) {
        case 0:
            return 0;
        case EINTR:
            return SOCEINTR;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so this one case covers both.
        case EAGAIN:
            return SOCEWOULDBLOCK;
        case EINPROGRESS:
            return SOCEINPROGRESS;
        case EALREADY:
            return SOCEALREADY;
        case ENOTSOCK:
        case EBADF:
            return SOCENOTSOCK;
        case EDESTADDRREQ:
            return SOCEDESTADDRREQ;
        case EMSGSIZE:
            return SOCEMSGSIZE;
        case EPROTOTYPE:
            return SOCEPROTOTYPE;
        case ENOPROTOOPT:
            return SOCENOPROTOOPT;
        case EPROTONOSUPPORT:
            return SOCEPROTONOSUPPORT;
        case ESOCKTNOSUPPORT:
            return SOCESOCKTNOSUPPORT;
        case EOPNOTSUPP:
            return SOCEOPNOTSUPP;
        case EPFNOSUPPORT:
            return SOCEPFNOSUPPORT;
        case EAFNOSUPPORT:
            return SOCEAFNOSUPPORT;
        case EADDRINUSE:
            return SOCEADDRINUSE;
        case EADDRNOTAVAIL:
            return SOCEADDRNOTAVAIL;
        case ENETDOWN:
            return SOCENETDOWN;
        case ENETUNREACH:
            return SOCENETUNREACH;
        case ENETRESET:
            return SOCENETRESET;
        case ECONNABORTED:
            return SOCECONNABORTED;
        case ECONNRESET:
            return SOCECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return SOCENOBUFS;
        case EISCONN:
            return SOCEISCONN;
        case ENOTCONN:
            return SOCENOTCONN;
        case ESHUTDOWN:
            return SOCESHUTDOWN;
        case ETIMEDOUT:
            return SOCETIMEDOUT;
        case ECONNREFUSED:
            return SOCECONNREFUSED;
        case ELOOP:
            return SOCELOOP;
        case ENAMETOOLONG:
            return SOCENAMETOOLONG;
        case EHOSTDOWN:
            return SOCEHOSTDOWN;
        case EHOSTUNREACH:
            return SOCEHOSTUNREACH;
        case EACCES:
            return SOCEACCES;
        case EPERM:
            return SOCEPERM;
        case EFAULT:
            return SOCEFAULT;
        case EMFILE:
        case ENFILE:
            return SOCEMFILE;
        case EPIPE:
            return SOCEPIPE;
        case ENXIO:
        case ENODEV:
            return SOCENXIO;
        default:
            return SOCEINVAL;
    }
}

// Returns -1 so that callers can record the error and leave in one statement.
int fail(int socErr) {
    lastError = socErr;
    return -1;
}
// Must follow the failed host call directly, before anything else can change errno.
int failHost() {
    return fail(fromHost(errno));
}

// A thread's wake-up descriptor, created on first wait.
struct Waker {
    int fd = -1;
    ~Waker() {
        if (fd >= 0) close(fd);
    }
    // When eventfd fails the field stays negative, so the next wait tries again.
    int Get() {
        if (fd < 0) fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        return fd;
    }
    // One read returns the whole counter and resets it, so any number of pending wake-ups is
    // cleared at once. The descriptor is non-blocking, so an empty counter does not hang the
    // thread.
    void Drain() {
        uint64_t v;
        if (fd >= 0) (void)!read(fd, &v, sizeof v);
    }
};
thread_local Waker waker;

// The counter stays readable until drained, so a wake-up sent before the thread reaches poll is
// not lost. Callers hold tableMutex, which keeps the descriptor valid: a waiter takes its entry
// out under the same mutex before it leaves waitFor.
void wake(int fd) {
    uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}

// tableMutex guards cancelled, closed and waiters. blocking is atomic because retry reads it
// without the mutex.
struct Sock {
    int fd;
    std::atomic<bool> blocking{true};
    bool cancelled = false; // sticky until a wait takes it
    bool closed = false;
    std::vector<int> waiters; // wake descriptors of the threads waiting on it
    explicit Sock(int f) : fd(f) {}
    ~Sock() { close(fd); } // only when no wait holds it any more
};
using SockPtr = std::shared_ptr<Sock>;

// Never destroyed, like the other tables here: threads may still use sockets while the process
// runs its static destructors.
std::mutex tableMutex;
std::map<int, SockPtr> &table = *new std::map<int, SockPtr>;
// Handles are the library's own numbers, not host descriptors. They count upwards and closing does
// not give them back, so an old handle does not come to mean a newer socket.
int nextHandle = 1;
std::atomic<bool> socketsFailing{false};

// The returned pointer shares ownership, so the caller can go on using the descriptor after the
// mutex is released and even after the handle is closed.
SockPtr findSocket(int s) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = table.find(s);
    return it == table.end() ? nullptr : it->second;
}

using Clock = std::chrono::steady_clock;

// Waits until one of socks is ready for its events, the time-out passes (0), or the wait is
// cancelled or a socket closed (-1 with the error set). revents receives the results.
int waitFor(const std::vector<SockPtr> &socks, const std::vector<short> &events, long timeout,
            std::vector<short> &revents) {
    int wfd = waker.Get();
    if (wfd < 0) return fail(SOCENOBUFS);
    {
        // Checking the flags and registering happen under one lock. A close or cancel therefore
        // either shows in the flags here or finds this thread in waiters and wakes it; a gap
        // between the two steps could lose it.
        std::lock_guard<std::mutex> lock(tableMutex);
        for (auto &s : socks) {
            if (s->closed) return fail(SOCENOTSOCK);
        }
        bool cancelled = false;
        for (auto &s : socks) {
            // All the listed sockets are checked before failing, so one failed wait uses up every
            // cancellation pending on them.
            if (s->cancelled) {
                s->cancelled = false;
                cancelled = true;
            }
        }
        if (cancelled) return fail(SOCEINTR);
        // A socket listed twice is registered twice; unregistering removes one entry per listing,
        // so the two stay balanced.
        for (auto &s : socks) s->waiters.push_back(wfd);
    }
    // Takes tableMutex itself, so it must not be called where that mutex is already held.
    auto unregister = [&] {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (auto &s : socks) {
            auto it = std::find(s->waiters.begin(), s->waiters.end(), wfd);
            if (it != s->waiters.end()) s->waiters.erase(it);
        }
    };
    // The extra last slot is for this thread's wake-up descriptor, so index i still matches
    // socks[i].
    std::vector<pollfd> pfds(socks.size() + 1);
    for (size_t i = 0; i < socks.size(); ++i) pfds[i] = {socks[i]->fd, events[i], 0};
    pfds.back() = {wfd, POLLIN, 0};
    if (timeout > 0x7fffffffL) timeout = 0x7fffffffL; // about 24 days: no clock overflow
    // The deadline is fixed once, so interrupted or stale wake-ups do not lengthen the wait.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    for (;;) {
        int ms = -1;
        if (timeout >= 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // Once the deadline has passed the difference is negative, which poll would take as no
            // time-out; 0 makes it return at once.
            ms = static_cast<int>(std::max<long long>(0, left.count()));
        }
        int n = poll(pfds.data(), pfds.size(), ms);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because the work in unregister could change errno.
            int e = errno;
            unregister();
            return fail(fromHost(e));
        }
        if (pfds.back().revents) {
            // Draining comes before the flags are read. A cancel that arrives in between is seen
            // in its flag, and its wake-up stays in the counter, where a later wait treats it as
            // stale.
            waker.Drain();
            std::lock_guard<std::mutex> lock(tableMutex);
            bool closed = false, cancelled = false;
            for (auto &s : socks) {
                if (s->closed) closed = true;
                if (s->cancelled) {
                    s->cancelled = false;
                    cancelled = true;
                }
            }
            if (closed || cancelled) {
                // Written out instead of calling unregister because the mutex is held here, and
                // std::mutex must not be locked twice by one thread.
                for (auto &s : socks) {
                    auto it = std::find(s->waiters.begin(), s->waiters.end(), wfd);
                    if (it != s->waiters.end()) s->waiters.erase(it);
                }
                // A close outranks a cancel when both are found.
                return fail(closed ? SOCENOTSOCK : SOCEINTR);
            }
            pfds.back().revents = 0;
            // n includes the wake-up descriptor, so 1 means no socket is ready. With a larger n
            // the sockets' results are still used.
            if (n == 1) continue; // a stale wake-up
        }
        if (n == 0) {
            unregister();
            revents.assign(socks.size(), 0);
            return 0;
        }
        unregister();
        // The count covers sockets with any result bit, including errors and hang-ups that poll
        // reports unasked.
        revents.resize(socks.size());
        int ready = 0;
        for (size_t i = 0; i < socks.size(); ++i) {
            revents[i] = pfds[i].revents;
            if (revents[i]) ++ready;
        }
        return ready;
    }
}

// For blocking sockets: wait for one socket's event without a time-out.
bool waitOne(const SockPtr &s, short ev) {
    std::vector<short> rev;
    return waitFor({s}, {ev}, -1, rev) > 0;
}

// Repeats a host call until it succeeds or fails for good; a blocking socket waits for `ev`
// whenever the call would block.
template <typename Call> int retry(const SockPtr &p, short ev, Call call) {
    for (;;) {
        // Readiness is only a hint: another thread may take the data or connection first, so the
        // call is simply repeated and may wait again.
        ssize_t n = call();
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        // The mode is read afresh on each failure, so a switch to non-blocking takes effect the
        // next time the call would block.
        if (errno != EAGAIN || !p->blocking) return failHost();
        // The wait has already stored its own error; going through failHost here would replace it
        // with an unrelated errno.
        if (!waitOne(p, ev)) return -1;
    }
}

// Writev and Readv: one host call over the caller's pieces.
int vectored(int s, const IoVec *iov, int n, bool out) {
    lastError = 0;
    if (n <= 0 || !iov) return fail(SOCEINVAL);
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    // The pieces are copied because the library's length is an int and the host's a size_t.
    std::vector<iovec> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A negative length would turn into an enormous size_t in the conversion below.
        if (iov[i].iov_len < 0) return fail(SOCEINVAL);
        v[i] = {iov[i].iov_base, static_cast<size_t>(iov[i].iov_len)};
    }
    msghdr m{};
    m.msg_iov = v.data();
    m.msg_iovlen = v.size();
    // sendmsg accepts flags where writev does not. MSG_NOSIGNAL makes a broken connection return
    // EPIPE instead of raising SIGPIPE.
    if (out) return retry(p, POLLOUT, [&] { return sendmsg(p->fd, &m, MSG_NOSIGNAL); });
    return retry(p, POLLIN, [&] { return recvmsg(p->fd, &m, 0); });
}

// Only the socket level is numbered differently; other levels go through as they are.
int hostLevel(int level) {
    return level == kSolSocket ? SOL_SOCKET : level;
}

// Gives the host's option number, or -1 for one that is not supported, which both callers report
// as SOCENOPROTOOPT.
int hostOption(int level, int opt) {
    if (level == kSolSocket) {
        switch (opt) {
            case kSoDebug:
                return SO_DEBUG;
            case kSoAcceptConn:
                return SO_ACCEPTCONN;
            case kSoReuseAddr:
                return SO_REUSEADDR;
            case kSoKeepAlive:
                return SO_KEEPALIVE;
            case kSoDontRoute:
                return SO_DONTROUTE;
            case kSoBroadcast:
                return SO_BROADCAST;
            case kSoLinger:
                return SO_LINGER;
            case kSoOobInline:
                return SO_OOBINLINE;
            case kSoSndBuf:
                return SO_SNDBUF;
            case kSoRcvBuf:
                return SO_RCVBUF;
            case kSoError:
                return SO_ERROR;
            case kSoType:
                return SO_TYPE;
            default:
                return -1;
        }
    }
    if (level == kIpprotoTcp && opt == kTcpNoDelay) return TCP_NODELAY;
    // IP-level options are passed on with their number unchanged.
    if (level == IPPROTO_IP) return opt;
    return -1;
}

int hostFlags(int flags) {
    // Set for every call so that sending to a closed connection fails with an error instead of a
    // signal. Flag bits not tested below are dropped.
    int f = MSG_NOSIGNAL;
    if (flags & kMsgOob) f |= MSG_OOB;
    if (flags & kMsgPeek) f |= MSG_PEEK;
    if (flags & kMsgDontRoute) f |= MSG_DONTROUTE;
    return f;
}

// The library's 16-byte address <-> the host's.
bool toHost(const void *addr, int len, sockaddr_in &out) {
    // Longer addresses are accepted, but nothing beyond the first 8 bytes is used: family in bytes
    // 0 and 1, port in 2 and 3, address in 4 to 7.
    if (!addr || len < kSockAddrSize) return false;
    const unsigned char *b = static_cast<const unsigned char *>(addr);
    memset(&out, 0, sizeof out);
    uint16_t fam;
    // memcpy is used because the caller's bytes need not be aligned. Port and address are in
    // network order on both sides, so nothing is swapped.
    memcpy(&fam, b, 2);
    out.sin_family = fam;
    memcpy(&out.sin_port, b + 2, 2);
    memcpy(&out.sin_addr, b + 4, 4);
    return true;
}

void fromHostAddr(const sockaddr_storage &ss, void *addr, int *len) {
    // Callers may pass null for an address they do not want.
    if (!addr || !len) return;
    unsigned char b[kSockAddrSize] = {};
    if (ss.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&ss);
        uint16_t fam = AF_INET;
        memcpy(b, &fam, 2);
        memcpy(b + 2, &in->sin_port, 2);
        memcpy(b + 4, &in->sin_addr, 4);
    } else {
        // For other families only the family number is passed on; port and address stay zero.
        uint16_t fam = static_cast<uint16_t>(ss.ss_family);
        memcpy(b, &fam, 2);
    }
    // A short buffer gets a truncated record, but the length reported afterwards is the full one:
    // with *len of 8, 8 bytes are copied and *len becomes 16.
    int n = std::min(*len, kSockAddrSize);
    if (n > 0) memcpy(addr, b, static_cast<size_t>(n));
    *len = kSockAddrSize;
}

// GetSockName and GetPeerName: the address of one end, by the host call that names it.
int endName(int s, void *addr, int *len, int (*name)(int, sockaddr *, socklen_t *)) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    sockaddr_storage ss{};
    socklen_t sl = sizeof ss;
    // Both host functions have the same signature, so the caller's choice of function decides
    // which end is named.
    if (name(p->fd, reinterpret_cast<sockaddr *>(&ss), &sl) != 0) return failHost();
    fromHostAddr(ss, addr, len);
    return 0;
}

// Translates bit by bit because the numbers are not all the same: multicast is 0x800 here but
// 0x1000 on Linux. An interface that is up, running and loopback gives 0x1 + 0x40 + 0x8 = 0x49.
short ifFlags(unsigned f) {
    short r = 0;
    if (f & IFF_UP) r |= 0x1;
    if (f & IFF_BROADCAST) r |= 0x2;
    if (f & IFF_DEBUG) r |= 0x4;
    if (f & IFF_LOOPBACK) r |= 0x8;
    if (f & IFF_POINTOPOINT) r |= 0x10;
    if (f & IFF_RUNNING) r |= 0x40;
    if (f & IFF_MULTICAST) r |= 0x800;
    return r;
}

// A missing or non-IPv4 address leaves the whole record zero. The port bytes are zero in every
// case.
void putAddr(char *dst, const sockaddr *sa) {
    memset(dst, 0, kSockAddrSize);
    if (!sa || sa->sa_family != AF_INET) return;
    const auto *in = reinterpret_cast<const sockaddr_in *>(sa);
    uint16_t fam = AF_INET;
    memcpy(dst, &fam, 2);
    memcpy(dst + 4, &in->sin_addr, 4);
}

// Answers from the host's interface list instead of passing the request on. The list is allocated
// by getifaddrs, so every way out has to free it. A record is 32 bytes: 16 for the name and 16 for
// the answer.
int interfaceIoctl(int cmd, char *data, int len) {
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return failHost();
    int rc = 0;
    if (cmd == kSiocgifconf) {
        if (!data || len < static_cast<int>(sizeof(IfConf))) {
            freeifaddrs(list);
            return fail(SOCEINVAL);
        }
        IfConf conf;
        memcpy(&conf, data, sizeof conf);
        if (conf.len > 0 && !conf.buf) {
            freeifaddrs(list);
            return fail(SOCEFAULT);
        }
        int used = 0;
        for (ifaddrs *a = list; a; a = a->ifa_next) {
            // The list has one entry per interface and address, so an interface with two IPv4
            // addresses fills two records.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            // Only whole records are stored: a length of 100 holds three, since a fourth would end
            // at 128.
            if (used + kIfReqSize > conf.len) break;
            char *e = conf.buf + used;
            memset(e, 0, kIfReqSize);
            // At most 15 characters are copied into the zeroed record, so the name is always
            // terminated.
            strncpy(e, a->ifa_name, kIfNameSize - 1);
            putAddr(e + kIfNameSize, a->ifa_addr);
            used += kIfReqSize;
        }
        // The length field goes in as the buffer's size and comes back as the bytes filled.
        conf.len = used;
        memcpy(data, &conf, sizeof conf);
    } else {
        if (!data || len < kIfReqSize) {
            freeifaddrs(list);
            return fail(SOCEINVAL);
        }
        // The caller's name may use all 16 bytes without a NUL; the extra zero byte ends it for
        // strcmp.
        char name[kIfNameSize + 1] = {};
        memcpy(name, data, kIfNameSize);
        ifaddrs *hit = nullptr;
        for (ifaddrs *a = list; a; a = a->ifa_next) {
            if (strcmp(a->ifa_name, name) != 0) continue;
            // Keeps the first entry with this name but prefers an IPv4 one, so the flags can still
            // be read for an interface that has no IPv4 address.
            if (!hit || (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)) hit = a;
            if (hit->ifa_addr && hit->ifa_addr->sa_family == AF_INET) break;
        }
        char *field = data + kIfNameSize;
        if (!hit) {
            rc = fail(SOCENXIO);
        } else if (cmd == kSiocgifflags) {
            memset(field, 0, kSockAddrSize);
            short f = ifFlags(hit->ifa_flags);
            memcpy(field, &f, sizeof f);
        } else if (cmd == kSiocgifaddr) {
            putAddr(field, hit->ifa_addr);
        } else if (cmd == kSiocgifnetmask) {
            putAddr(field, hit->ifa_netmask);
        } else if (cmd == kSiocgifbrdaddr) {
            // The host keeps the broadcast address and a point-to-point peer's address in the same
            // field, so the flag decides whether it may be read as a broadcast address.
            if (!(hit->ifa_flags & IFF_BROADCAST) || !hit->ifa_broadaddr)
                rc = fail(SOCEADDRNOTAVAIL);
            else
                putAddr(field, hit->ifa_broadaddr);
        } else {
            rc = fail(SOCEINVAL);
        }
    }
    freeifaddrs(list);
    return rc;
}

// Per-thread storage behind the host-name results.
struct HostStore {
    // Its pointers lead into the members below, so a result is valid until the same thread's next
    // lookup refills them.
    HostEntry ent{};
    std::string name;
    std::vector<std::string> aliases;
    std::vector<std::string> addrs;
    std::vector<char *> aliasPtrs, addrPtrs;
    // Call this only after the strings are complete: adding to the vectors later could move them
    // and leave the collected pointers dangling. Both pointer lists end with a null.
    HostEntry *Fill() {
        aliasPtrs.clear();
        addrPtrs.clear();
        for (auto &a : aliases) aliasPtrs.push_back(a.data());
        aliasPtrs.push_back(nullptr);
        for (auto &a : addrs) addrPtrs.push_back(a.data());
        addrPtrs.push_back(nullptr);
        ent.h_name = name.data();
        ent.h_aliases = aliasPtrs.data();
        ent.h_addrtype = AF_INET;
        ent.h_length = 4;
        ent.h_addr_list = addrPtrs.data();
        return &ent;
    }
};
// A thread's results stay valid after the thread has ended: a lookup thread hands its answer
// to a thread that waited for it. The stores are kept for the life of the process.
std::mutex storesMutex;
std::vector<std::unique_ptr<HostStore>> &stores = *new std::vector<std::unique_ptr<HostStore>>;
thread_local HostStore *threadStore = nullptr;

HostStore &hostStore() {
    if (!threadStore) {
        std::lock_guard<std::mutex> lock(storesMutex);
        stores.push_back(std::make_unique<HostStore>());
        // The plain pointer stays good when the vector grows, because only the unique_ptrs move
        // and not the stores they own.
        threadStore = stores.back().get();
    }
    return *threadStore;
}

// Copies everything, since the host's result points into a buffer that belongs to the calling
// lookup and goes away with it.
HostEntry *fromHostent(const hostent *h) {
    HostStore &st = hostStore();
    st.name = h->h_name ? h->h_name : "";
    st.aliases.clear();
    st.addrs.clear();
    for (char **a = h->h_aliases; a && *a; ++a) st.aliases.push_back(*a);
    // The length is given explicitly because an address is four raw bytes and may contain zeros,
    // which would end a C string early.
    for (char **a = h->h_addr_list; a && *a; ++a) st.addrs.push_back(std::string(*a, 4));
    return st.Fill();
}

// Guards the hosts file and its read position, which all threads share.
std::mutex hostsMutex;
FILE *hostsFile = nullptr;
bool hostsStayOpen = false;

} // namespace

int sockErrno() {
    return lastError;
}
void setSockErrno(int e) {
    lastError = e;
}

void printSockErrno(const char *prefix) {
    static const std::map<int, const char *> &texts = *new std::map<int, const char *>{
        {SOCEINTR, "Interrupted system call"},
        {SOCEWOULDBLOCK, "Operation would block"},
        {SOCEINPROGRESS, "Operation now in progress"},
        {SOCENOTSOCK, "Socket operation on non-socket"},
        {SOCEMSGSIZE, "Message too long"},
        {SOCEADDRINUSE, "Address already in use"},
        {SOCEADDRNOTAVAIL, "Can't assign requested address"},
        {SOCECONNREFUSED, "Connection refused"},
        {SOCECONNRESET, "Connection reset by peer"},
        {SOCENOBUFS, "No buffer space available"},
        {SOCEINVAL, "Invalid argument"},
        {SOCETIMEDOUT, "Connection timed out"},
    };
    // The error is only read, so it is still there for a later sockErrno. Codes without a text
    // print a general message.
    auto it = texts.find(lastError);
    const char *text = it != texts.end() ? it->second : "Socket error";
    if (prefix && *prefix)
        fprintf(stderr, "%s: %s\n", prefix, text);
    else
        fprintf(stderr, "%s\n", text);
}

// Affects only later openSocket calls, which then fail with SOCENOBUFS. Sockets already open go on
// working and can still accept connections.
void failSockets(bool fail) {
    socketsFailing = fail;
}

int openSocket(int domain, int type, int protocol) {
    lastError = 0;
    if (socketsFailing) return fail(SOCENOBUFS);
    if (domain != AF_INET) return fail(SOCEAFNOSUPPORT);
    // The host descriptor is non-blocking from the start, while the new Sock begins in the
    // library's blocking mode.
    int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (fd < 0) return failHost();
    std::lock_guard<std::mutex> lock(tableMutex);
    int h = nextHandle++;
    table[h] = std::make_shared<Sock>(fd);
    return h;
}

int closeSocket(int s) {
    lastError = 0;
    SockPtr p;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        auto it = table.find(s);
        if (it == table.end()) return fail(SOCENOTSOCK);
        p = it->second;
        // Once the entry is gone no new call can find the socket. Threads already waiting hold
        // their own pointer; they see the closed flag after the wake-up and fail with SOCENOTSOCK.
        table.erase(it);
        p->closed = true;
        for (int w : p->waiters) wake(w);
    }
    // The host descriptor closes when the last wait on it has let go.
    return 0;
}

int sockBind(int s, const void *addr, int len) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    sockaddr_in in;
    if (!toHost(addr, len, in)) return fail(SOCEINVAL);
    if (bind(p->fd, reinterpret_cast<sockaddr *>(&in), sizeof in) != 0) return failHost();
    return 0;
}

int sockListen(int s, int backlog) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    if (listen(p->fd, backlog) != 0) return failHost();
    return 0;
}

int sockAccept(int s, void *addr, int *len) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    sockaddr_storage ss;
    socklen_t sl;
    int fd = retry(p, POLLIN, [&] {
        // The length is both input and output, so it and the address are reset before every
        // attempt.
        ss = {};
        sl = sizeof ss;
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
        // requested here. Without it, host calls on the new socket could block where a cancel
        // cannot reach them.
        return accept4(p->fd, reinterpret_cast<sockaddr *>(&ss), &sl, SOCK_NONBLOCK | SOCK_CLOEXEC);
    });
    if (fd < 0) return fd;
    fromHostAddr(ss, addr, len);
    std::lock_guard<std::mutex> lock(tableMutex);
    // The new socket gets its own handle and starts in blocking mode, whatever mode the listener
    // is in.
    int h = nextHandle++;
    table[h] = std::make_shared<Sock>(fd);
    return h;
}

int sockConnect(int s, const void *addr, int len) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    sockaddr_in in;
    if (!toHost(addr, len, in)) return fail(SOCEINVAL);
    if (connect(p->fd, reinterpret_cast<sockaddr *>(&in), sizeof in) == 0) return 0;
    // A non-blocking socket gets SOCEINPROGRESS here while the host goes on connecting in the
    // background.
    if (errno != EINPROGRESS || !p->blocking) return failHost();
    // Waits directly instead of using retry, because the attempt is already under way and must not
    // be started again.
    if (!waitOne(p, POLLOUT)) return -1;
    int err = 0;
    socklen_t el = sizeof err;
    // The socket becomes writable on success and on failure alike, so the outcome has to be read
    // from SO_ERROR, where 0 means connected.
    getsockopt(p->fd, SOL_SOCKET, SO_ERROR, &err, &el);
    if (err != 0) return fail(fromHost(err));
    return 0;
}

int sockShutdown(int s, int how) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    if (shutdown(p->fd, how) != 0) return failHost();
    return 0;
}

int sockRecv(int s, void *buf, int len, int flags) {
    lastError = 0;
    // Checked before the cast, which would turn a negative length into a huge one.
    if (len < 0) return fail(SOCEINVAL);
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    return retry(p, POLLIN,
                 [&] { return recv(p->fd, buf, static_cast<size_t>(len), hostFlags(flags)); });
}

int sockSend(int s, const void *buf, int len, int flags) {
    lastError = 0;
    if (len < 0) return fail(SOCEINVAL);
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    return retry(p, POLLOUT,
                 [&] { return send(p->fd, buf, static_cast<size_t>(len), hostFlags(flags)); });
}

int sockRecvFrom(int s, void *buf, int len, int flags, void *from, int *fromlen) {
    lastError = 0;
    if (len < 0) return fail(SOCEINVAL);
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    sockaddr_storage ss;
    socklen_t sl;
    int n = retry(p, POLLIN, [&] {
        // As in sockAccept, a repeated attempt needs a fresh address and length.
        ss = {};
        sl = sizeof ss;
        return recvfrom(p->fd, buf, static_cast<size_t>(len), hostFlags(flags),
                        reinterpret_cast<sockaddr *>(&ss), &sl);
    });
    // The sender's address is stored only on success, so a failed call leaves the caller's buffer
    // and length alone.
    if (n >= 0) fromHostAddr(ss, from, fromlen);
    return n;
}

int sockSendTo(int s, const void *buf, int len, int flags, const void *to, int tolen) {
    lastError = 0;
    if (len < 0) return fail(SOCEINVAL);
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    sockaddr_in in;
    // Without an address the data goes to the connected peer, as with sockSend. An address that is
    // given but too short is an error.
    bool hasTo = to != nullptr;
    if (hasTo && !toHost(to, tolen, in)) return fail(SOCEINVAL);
    return retry(p, POLLOUT, [&] {
        return sendto(p->fd, buf, static_cast<size_t>(len), hostFlags(flags),
                      hasTo ? reinterpret_cast<sockaddr *>(&in) : nullptr, hasTo ? sizeof in : 0);
    });
}

int sockWritev(int s, const IoVec *iov, int n) {
    return vectored(s, iov, n, true);
}

int sockReadv(int s, const IoVec *iov, int n) {
    return vectored(s, iov, n, false);
}

int setSockOpt(int s, int level, int opt, const void *val, int len) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    int hopt = hostOption(level, opt);
    if (hopt < 0) return fail(SOCENOPROTOOPT);
    if (!val || len < 0) return fail(SOCEFAULT);
    // Only the level and option numbers are translated; the value's bytes go to the host
    // unchanged.
    if (setsockopt(p->fd, hostLevel(level), hopt, val, static_cast<socklen_t>(len)) != 0)
        return failHost();
    return 0;
}

int getSockOpt(int s, int level, int opt, void *val, int *len) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    int hopt = hostOption(level, opt);
    if (hopt < 0) return fail(SOCENOPROTOOPT);
    if (!val || !len || *len < 0) return fail(SOCEFAULT);
    socklen_t sl = static_cast<socklen_t>(*len);
    if (getsockopt(p->fd, hostLevel(level), hopt, val, &sl) != 0) return failHost();
    // The pending error comes back as a host errno, so it is translated in place before the caller
    // compares it with library codes. Other option values stay as the host gave them.
    if (level == kSolSocket && opt == kSoError && sl >= sizeof(int)) {
        int e;
        memcpy(&e, val, sizeof e);
        e = fromHost(e);
        memcpy(val, &e, sizeof e);
    }
    *len = static_cast<int>(sl);
    return 0;
}

int getSockName(int s, void *addr, int *len) {
    return endName(s, addr, len, getsockname);
}

int getPeerName(int s, void *addr, int *len) {
    return endName(s, addr, len, getpeername);
}

int sockIoctl(int s, int cmd, char *data, int len) {
    lastError = 0;
    SockPtr p = findSocket(s);
    if (!p) return fail(SOCENOTSOCK);
    if (cmd == kFionbio) {
        if (!data || len < static_cast<int>(sizeof(int))) return fail(SOCEINVAL);
        int on;
        memcpy(&on, data, sizeof on);
        std::lock_guard<std::mutex> lock(tableMutex);
        // Only the emulated mode changes, since the host descriptor is non-blocking either way. A
        // thread already waiting keeps waiting.
        p->blocking = on == 0;
        return 0;
    }
    if (cmd == kFionread) {
        if (!data || len < static_cast<int>(sizeof(int))) return fail(SOCEINVAL);
        int n = 0;
        if (ioctl(p->fd, FIONREAD, &n) != 0) return failHost();
        memcpy(data, &n, sizeof n);
        return 0;
    }
    if (cmd == kSiocgifconf || cmd == kSiocgifflags || cmd == kSiocgifaddr ||
        cmd == kSiocgifbrdaddr || cmd == kSiocgifnetmask)
        return interfaceIoctl(cmd, data, len);
    return fail(SOCEINVAL);
}

int sockSelect(int *s, int nr, int nw, int ne, long timeout) {
    lastError = 0;
    if (nr < 0 || nw < 0 || ne < 0) return fail(SOCEINVAL);
    // The array holds the read sockets first, then the write and the exception sockets: with nr =
    // 1, nw = 2 and ne = 1, index 0 is read, 1 and 2 are write and 3 is exception.
    int n = nr + nw + ne;
    if (n > 0 && !s) return fail(SOCEFAULT);
    std::vector<SockPtr> socks;
    std::vector<short> events;
    {
        // One lock covers all the lookups, and a single unknown handle fails the call before any
        // waiting.
        std::lock_guard<std::mutex> lock(tableMutex);
        for (int i = 0; i < n; ++i) {
            auto it = table.find(s[i]);
            if (it == table.end()) return fail(SOCENOTSOCK);
            socks.push_back(it->second);
            events.push_back(i < nr ? POLLIN : i < nr + nw ? POLLOUT : POLLPRI);
        }
    }
    std::vector<short> rev;
    int r = waitFor(socks, events, timeout, rev);
    // On a time-out or failure of the wait the caller's array is left as it was.
    if (r <= 0) return r;
    int ready = 0;
    for (int i = 0; i < n; ++i) {
        short got = rev[static_cast<size_t>(i)];
        bool ok;
        if (i < nr)
            ok = got & (POLLIN | POLLHUP | POLLERR);
        else if (i < nr + nw)
            ok = got & (POLLOUT | POLLHUP | POLLERR);
        else
            ok = got & POLLPRI;
        if (got & POLLNVAL) return fail(SOCENOTSOCK);
        // Entries that are not ready become -1, so the array must be filled again before the next
        // call: if only 5 of the read sockets 3, 5, 7 is ready, it ends as -1, 5, -1 and the
        // result is 1.
        if (ok)
            ++ready;
        else
            s[i] = -1;
    }
    return ready;
}

int sockCancel(int s) {
    lastError = 0;
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = table.find(s);
    if (it == table.end()) return fail(SOCENOTSOCK);
    // The flag is set before the wake-ups so that a woken thread finds it. If nobody is waiting it
    // stays set, and the next wait on this socket fails at once with SOCEINTR.
    it->second->cancelled = true;
    for (int w : it->second->waiters) wake(w);
    return 0;
}

HostEntry *hostByName(const char *name) {
    hostError = 0;
    if (!name) {
        hostError = 1;
        return nullptr;
    }
    hostent he, *res = nullptr;
    std::vector<char> buf(8192);
    int herr = 0;
    // ERANGE means the answer did not fit, so the buffer doubles, from 8192 to 16384 and so on,
    // until it does.
    while (gethostbyname_r(name, &he, buf.data(), buf.size(), &res, &herr) == ERANGE)
        buf.resize(buf.size() * 2);
    // Results that are not four-byte IPv4 addresses count as not found, because the stores and
    // HostEntry are filled for that size only.
    if (!res || res->h_addrtype != AF_INET || res->h_length != 4) {
        hostError = herr ? herr : 1;
        return nullptr;
    }
    // The copy has to be made here, while buf still exists.
    return fromHostent(res);
}

HostEntry *hostByAddr(const char *addr, int len, int type) {
    hostError = 0;
    // The address is expected as four binary bytes, not as text.
    if (!addr || len != 4 || type != AF_INET) {
        hostError = 1;
        return nullptr;
    }
    hostent he, *res = nullptr;
    std::vector<char> buf(8192);
    int herr = 0;
    while (gethostbyaddr_r(addr, 4, AF_INET, &he, buf.data(), buf.size(), &res, &herr) == ERANGE)
        buf.resize(buf.size() * 2);
    if (!res) {
        hostError = herr ? herr : 1;
        return nullptr;
    }
    return fromHostent(res);
}

int hostName(char *name, int len) {
    lastError = 0;
    if (!name || len <= 0) return fail(SOCEFAULT);
    if (gethostname(name, static_cast<size_t>(len)) != 0) return failHost();
    // POSIX does not promise a terminator when the name is cut to fit, so one is forced into the
    // last byte.
    name[len - 1] = '\0';
    return 0;
}

// Each call returns the next usable entry. The position is shared by all threads, but the result
// goes into the calling thread's own store, replacing its earlier lookup.
HostEntry *hostEnt() {
    std::lock_guard<std::mutex> lock(hostsMutex);
    if (!hostsFile) {
        const char *path = getenv("HALO_HOSTS_FILE");
        // The "e" mode closes the file on exec, so child programs do not inherit it.
        hostsFile = fopen(path && *path ? path : "/etc/hosts", "re");
        if (!hostsFile) return nullptr;
    }
    char line[1024];
    while (fgets(line, sizeof line, hostsFile)) {
        if (char *hash = strchr(line, '#')) *hash = '\0';
        std::vector<std::string> words;
        char *save = nullptr;
        for (char *w = strtok_r(line, " \t\r\n", &save); w; w = strtok_r(nullptr, " \t\r\n", &save))
            words.push_back(w);
        // An entry needs an address and at least one name; blank and comment-only lines end here
        // too.
        if (words.size() < 2) continue;
        in_addr a;
        if (inet_pton(AF_INET, words[0].c_str(), &a) != 1) continue; // IPv4 entries only
        HostStore &st = hostStore();
        st.name = words[1];
        // The first name is the official one and the rest are aliases; with exactly two words the
        // range is empty.
        st.aliases.assign(words.begin() + 2, words.end());
        st.addrs.assign(1, std::string(reinterpret_cast<char *>(&a), 4));
        return st.Fill();
    }
    // The file stays open at its end, so further calls also return null until setHostEnt rewinds
    // it or endHostEnt closes it.
    return nullptr;
}

void setHostEnt(int stayopen) {
    std::lock_guard<std::mutex> lock(hostsMutex);
    hostsStayOpen = stayopen != 0;
    // A file that is not open yet needs no rewind, since hostEnt starts at the top when it opens
    // it.
    if (hostsFile) rewind(hostsFile);
}

void endHostEnt() {
    std::lock_guard<std::mutex> lock(hostsMutex);
    if (hostsFile) fclose(hostsFile);
    // Cleared so that the next hostEnt opens the file afresh, looking up its path again.
    hostsFile = nullptr;
}

int hostErrno() {
    return hostError;
}

uint32_t inetAddr(const char *cp) {
    in_addr a;
    // Null and malformed text give all ones, which is also the value of the broadcast address, so
    // the two cannot be told apart. Valid results are in network byte order.
    if (!cp || inet_aton(cp, &a) == 0) return 0xffffffffu;
    return a.s_addr;
}

char *inetNtoa(uint32_t addr) {
    // One buffer per thread: the text is good until the same thread's next call and must not be
    // freed.
    thread_local char buf[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = addr;
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

} // namespace halo::net
