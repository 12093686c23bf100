// The socket library's calls, as declared in wirelib.h, over the implementation in socklib.cpp.
#include "halo/wirelib.h"

#include "hostnet.h"

#include <cstddef>

using namespace halo::net;

static_assert(sizeof(sockaddr) == kSockAddrSize && sizeof(sockaddr_in) == kSockAddrSize);
static_assert(sizeof(ifreq) == kIfReqSize && offsetof(ifreq, ifr_ifru) == kIfNameSize);
static_assert(sizeof(ifconf) == sizeof(IfConf) &&
              offsetof(ifconf, ifc_ifcu) == offsetof(IfConf, buf));
static_assert(sizeof(so_iovec) == sizeof(IoVec) &&
              offsetof(so_iovec, iov_len) == offsetof(IoVec, iov_len));
static_assert(sizeof(hostent) == sizeof(HostEntry) &&
              offsetof(hostent, h_addr_list) == offsetof(HostEntry, h_addr_list) &&
              offsetof(hostent, h_addrtype) == offsetof(HostEntry, h_addrtype));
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

int sock_init(void) {
    return 0;
}
int sock_errno(void) {
    return Errno();
}
void psock_errno(const char *prefix) {
    PrintErrno(prefix);
}

int socket(int domain, int type, int protocol) {
    return Socket(domain, type, protocol);
}
int soclose(int s) {
    return Close(s);
}
int bind(int s, const sockaddr *name, int namelen) {
    return Bind(s, name, namelen);
}
int listen(int s, int backlog) {
    return Listen(s, backlog);
}
int accept(int s, sockaddr *name, int *namelen) {
    return Accept(s, name, namelen);
}
int connect(int s, const sockaddr *name, int namelen) {
    return Connect(s, name, namelen);
}
int shutdown(int s, int how) {
    return Shutdown(s, how);
}
int recv(int s, void *buf, int len, int flags) {
    return Recv(s, buf, len, flags);
}
int send(int s, const void *buf, int len, int flags) {
    return Send(s, buf, len, flags);
}
int recvfrom(int s, void *buf, int len, int flags, sockaddr *from, int *fromlen) {
    return RecvFrom(s, buf, len, flags, from, fromlen);
}
int sendto(int s, const void *buf, int len, int flags, const sockaddr *to, int tolen) {
    return SendTo(s, buf, len, flags, to, tolen);
}
int so_writev(int s, const so_iovec *iov, int iovcnt) {
    return Writev(s, reinterpret_cast<const IoVec *>(iov), iovcnt);
}
int so_readv(int s, so_iovec *iov, int iovcnt) {
    return Readv(s, reinterpret_cast<const IoVec *>(iov), iovcnt);
}
int setsockopt(int s, int level, int optname, const void *optval, int optlen) {
    return SetSockOpt(s, level, optname, optval, optlen);
}
int getsockopt(int s, int level, int optname, void *optval, int *optlen) {
    return GetSockOpt(s, level, optname, optval, optlen);
}
int getsockname(int s, sockaddr *name, int *namelen) {
    return GetSockName(s, name, namelen);
}
int getpeername(int s, sockaddr *name, int *namelen) {
    return GetPeerName(s, name, namelen);
}
int ioctl(int s, int cmd, char *data, int lendata) {
    return Ioctl(s, cmd, data, lendata);
}
int select(int *s, int noreads, int nowrites, int noexcepts, long timeout) {
    return Select(s, noreads, nowrites, noexcepts, timeout);
}
int so_cancel(int s) {
    return Cancel(s);
}

hostent *gethostbyname(const char *name) {
    return reinterpret_cast<hostent *>(HostByName(name));
}
hostent *gethostbyaddr(const char *addr, int len, int type) {
    return reinterpret_cast<hostent *>(HostByAddr(addr, len, type));
}
int gethostname(char *name, int namelen) {
    return HostName(name, namelen);
}
hostent *gethostent(void) {
    return reinterpret_cast<hostent *>(HostEnt());
}
void sethostent(int stayopen) {
    SetHostEnt(stayopen);
}
void endhostent(void) {
    EndHostEnt();
}
int h_errno_get(void) {
    return HostErrno();
}

uint32_t inet_addr(const char *cp) {
    return InetAddr(cp);
}
char *inet_ntoa(in_addr in) {
    return InetNtoa(in.s_addr);
}

void HaloFaultSockets(BOOL fail) {
    FailSockets(fail != 0);
}
