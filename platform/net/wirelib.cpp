// The socket library's calls, as declared in wirelib.h, over the implementation in socklib.cpp.
#include "halo/wirelib.h"

#include "hostnet.h"

#include <cstddef>

using namespace halo::net;

// Exposes the C-style socket and host lookup calls by passing each one to its counterpart in
// halo::net and returning that result. Apart from sock_init, which is answered here, the functions
// do no checking, conversion or locking of their own and hold no state. That works because the
// assertions below compare this header's structure layouts and constants with the implementation's
// during compilation. A mismatch therefore stops the build instead of corrupting data behind a
// cast.
static_assert(sizeof(sockaddr) == kSockAddrSize && sizeof(sockaddr_in) == kSockAddrSize);
static_assert(sizeof(ifreq) == kIfReqSize && offsetof(ifreq, ifr_ifru) == kIfNameSize);
// These structures reach the implementation through ioctl's untyped char pointer, so no type check
// would catch a layout change.
static_assert(sizeof(ifconf) == sizeof(IfConf) &&
              offsetof(ifconf, ifc_ifcu) == offsetof(IfConf, buf));
// The vector calls cast whole arrays. Element i lies at i * sizeof, so unequal sizes would
// misplace every element after the first.
static_assert(sizeof(so_iovec) == sizeof(IoVec) &&
              offsetof(so_iovec, iov_len) == offsetof(IoVec, iov_len));
// Lookup results are cast from HostEntry to hostent without copying, so a field added to one must
// be added to the other.
static_assert(sizeof(hostent) == sizeof(HostEntry) &&
              offsetof(hostent, h_addr_list) == offsetof(HostEntry, h_addr_list) &&
              offsetof(hostent, h_addrtype) == offsetof(HostEntry, h_addrtype));
// Levels and option names pass through untranslated, so both sides must use the same numbers.
static_assert(SOL_SOCKET == kSolSocket && SO_REUSEADDR == kSoReuseAddr && SO_LINGER == kSoLinger &&
              SO_BROADCAST == kSoBroadcast && SO_ERROR == kSoError && SO_SNDBUF == kSoSndBuf &&
              SO_RCVBUF == kSoRcvBuf && SO_KEEPALIVE == kSoKeepAlive && SO_TYPE == kSoType &&
              SO_DEBUG == kSoDebug && SO_ACCEPTCONN == kSoAcceptConn &&
              SO_DONTROUTE == kSoDontRoute && SO_OOBINLINE == kSoOobInline);
static_assert(IPPROTO_TCP == kIpprotoTcp && TCP_NODELAY == kTcpNoDelay);
static_assert(MSG_OOB == kMsgOob && MSG_PEEK == kMsgPeek && MSG_DONTROUTE == kMsgDontRoute);
static_assert(FIONBIO == kFionbio && FIONREAD == kFionread && SIOCGIFCONF == kSiocgifconf &&
              SIOCGIFFLAGS == kSiocgifflags && SIOCGIFBRDADDR == kSiocgifbrdaddr &&
              SIOCGIFADDR == kSiocgifaddr && SIOCGIFNETMASK == kSiocgifnetmask);

// Does no work, so repeated calls change nothing and the result is always 0.
int sock_init(void) {
    return 0;
}
int sock_errno(void) {
    return sockErrno();
}
void psock_errno(const char *prefix) {
    printSockErrno(prefix);
}

int socket(int domain, int type, int protocol) {
    return openSocket(domain, type, protocol);
}
int soclose(int s) {
    return closeSocket(s);
}
int bind(int s, const sockaddr *name, int namelen) {
    return sockBind(s, name, namelen);
}
int listen(int s, int backlog) {
    return sockListen(s, backlog);
}
int accept(int s, sockaddr *name, int *namelen) {
    return sockAccept(s, name, namelen);
}
int connect(int s, const sockaddr *name, int namelen) {
    return sockConnect(s, name, namelen);
}
int shutdown(int s, int how) {
    return sockShutdown(s, how);
}
int recv(int s, void *buf, int len, int flags) {
    return sockRecv(s, buf, len, flags);
}
int send(int s, const void *buf, int len, int flags) {
    return sockSend(s, buf, len, flags);
}
int recvfrom(int s, void *buf, int len, int flags, sockaddr *from, int *fromlen) {
    return sockRecvFrom(s, buf, len, flags, from, fromlen);
}
int sendto(int s, const void *buf, int len, int flags, const sockaddr *to, int tolen) {
    return sockSendTo(s, buf, len, flags, to, tolen);
}
int so_writev(int s, const so_iovec *iov, int iovcnt) {
    return sockWritev(s, reinterpret_cast<const IoVec *>(iov), iovcnt);
}
int so_readv(int s, so_iovec *iov, int iovcnt) {
    return sockReadv(s, reinterpret_cast<const IoVec *>(iov), iovcnt);
}
// The target differs from this function only in letter case; spelling it in lower case would make
// the wrapper call itself endlessly.
int setsockopt(int s, int level, int optname, const void *optval, int optlen) {
    return setSockOpt(s, level, optname, optval, optlen);
}
int getsockopt(int s, int level, int optname, void *optval, int *optlen) {
    return getSockOpt(s, level, optname, optval, optlen);
}
int getsockname(int s, sockaddr *name, int *namelen) {
    return getSockName(s, name, namelen);
}
int getpeername(int s, sockaddr *name, int *namelen) {
    return getPeerName(s, name, namelen);
}
int ioctl(int s, int cmd, char *data, int lendata) {
    return sockIoctl(s, cmd, data, lendata);
}
// One descriptor array with three counts replaces the fd_set masks of POSIX select, and the
// timeout is a plain number, not a timeval.
int select(int *s, int noreads, int nowrites, int noexcepts, long timeout) {
    return sockSelect(s, noreads, nowrites, noexcepts, timeout);
}
int so_cancel(int s) {
    return sockCancel(s);
}

// The caller gets the very pointer hostByName returned, and a null stays null through the cast.
hostent *gethostbyname(const char *name) {
    return reinterpret_cast<hostent *>(hostByName(name));
}
hostent *gethostbyaddr(const char *addr, int len, int type) {
    return reinterpret_cast<hostent *>(hostByAddr(addr, len, type));
}
int gethostname(char *name, int namelen) {
    return hostName(name, namelen);
}
hostent *gethostent(void) {
    return reinterpret_cast<hostent *>(hostEnt());
}
void sethostent(int stayopen) {
    setHostEnt(stayopen);
}
void endhostent(void) {
    endHostEnt();
}
// Lookup errors are read through hostErrno, separately from the sockErrno value behind sock_errno.
int h_errno_get(void) {
    return hostErrno();
}

// The result is unsigned, so a caller's test for a negative value can never succeed.
uint32_t inet_addr(const char *cp) {
    return inetAddr(cp);
}
char *inet_ntoa(in_addr in) {
    return inetNtoa(in.s_addr);
}

// Any nonzero BOOL counts as true: 2 passes true, 0 passes false.
void HaloFaultSockets(BOOL fail) {
    failSockets(fail != 0);
}
