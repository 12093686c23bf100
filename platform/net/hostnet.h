// The socket library's implementation behind wirelib.h. It lives in a source file of its own
// that sees the host's socket headers, which cannot share a source file with wirelib.h; this
// header uses plain types only. Addresses are the library's 16-byte records, passed as bytes.
#pragma once

#include <cstdint>

namespace halo::net {

// The library's constants that the host spells differently (checked against wirelib.h).
constexpr int kSolSocket = 0xffff;
constexpr int kSoDebug = 0x0001, kSoAcceptConn = 0x0002, kSoReuseAddr = 0x0004,
              kSoKeepAlive = 0x0008, kSoDontRoute = 0x0010, kSoBroadcast = 0x0020,
              kSoLinger = 0x0080, kSoOobInline = 0x0100, kSoSndBuf = 0x1001, kSoRcvBuf = 0x1002,
              kSoError = 0x1007, kSoType = 0x1008;
constexpr int kIpprotoTcp = 6, kTcpNoDelay = 1;
constexpr int kMsgOob = 1, kMsgPeek = 2, kMsgDontRoute = 4;
constexpr int kFionbio = static_cast<int>(0x8004667E), kFionread = static_cast<int>(0x4004667F);
constexpr int kSiocgifaddr = 0x6910, kSiocgifflags = 0x6911, kSiocgifbrdaddr = 0x6912,
              kSiocgifnetmask = 0x6913, kSiocgifconf = 0x6914;
constexpr int kIfNameSize = 16, kIfReqSize = 32, kSockAddrSize = 16;

// Same layout as the library's hostent.
struct HostEntry {
    char *h_name;
    char **h_aliases;
    int h_addrtype;
    int h_length;
    char **h_addr_list;
};

// Same layouts as the library's so_iovec and ifconf.
struct IoVec {
    void *iov_base;
    int iov_len;
};
struct IfConf {
    int len;
    char *buf;
};

int sockErrno();
void setSockErrno(int e);
void printSockErrno(const char *prefix);

int openSocket(int domain, int type, int protocol);
int closeSocket(int s);
int sockBind(int s, const void *addr, int len);
int sockListen(int s, int backlog);
int sockAccept(int s, void *addr, int *len);
int sockConnect(int s, const void *addr, int len);
int sockShutdown(int s, int how);
int sockRecv(int s, void *buf, int len, int flags);
int sockSend(int s, const void *buf, int len, int flags);
int sockRecvFrom(int s, void *buf, int len, int flags, void *from, int *fromlen);
int sockSendTo(int s, const void *buf, int len, int flags, const void *to, int tolen);
int sockWritev(int s, const IoVec *iov, int n);
int sockReadv(int s, const IoVec *iov, int n);
int setSockOpt(int s, int level, int opt, const void *val, int len);
int getSockOpt(int s, int level, int opt, void *val, int *len);
int getSockName(int s, void *addr, int *len);
int getPeerName(int s, void *addr, int *len);
int sockIoctl(int s, int cmd, char *data, int len);
int sockSelect(int *s, int nr, int nw, int ne, long timeout);
int sockCancel(int s);

HostEntry *hostByName(const char *name);
HostEntry *hostByAddr(const char *addr, int len, int type);
int hostName(char *name, int len);
HostEntry *hostEnt();
void setHostEnt(int stayopen);
void endHostEnt();
int hostErrno();
uint32_t inetAddr(const char *cp);
char *inetNtoa(uint32_t addr);

void failSockets(bool fail);

} // namespace halo::net
