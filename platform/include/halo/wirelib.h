// wirelib / netcalls: the platform's socket library.
//
// BSD calls over handles of the library's own (small positive integers, never 0 and never
// reused within a process), with the library's error numbers (SOCE...) kept per thread and
// read with sock_errno(). The calls have C++ linkage so that they never displace the host C
// library's functions of the same names in the process; for the same reason this header
// defines its own records and must not be combined with the host's socket headers
// (<sys/socket.h>, <netinet/in.h>, <netdb.h>, <net/if.h>, <sys/ioctl.h>) in one source file.
//
// Values marked "ours" are chosen here; everything else follows the platform's documents.
#pragma once

#include "halo/types.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Error numbers
// ---------------------------------------------------------------------------------------------
#define SOCBASEERR 10000
#define SOCEPERM (SOCBASEERR + 1)
#define SOCESRCH (SOCBASEERR + 3)
#define SOCEINTR (SOCBASEERR + 4) // interrupted or cancelled (so_cancel)
#define SOCENXIO (SOCBASEERR + 6)
#define SOCEBADF (SOCBASEERR + 9)
#define SOCEACCES (SOCBASEERR + 13)
#define SOCEFAULT (SOCBASEERR + 14)
#define SOCEINVAL (SOCBASEERR + 22)
#define SOCEMFILE (SOCBASEERR + 24)
#define SOCEPIPE (SOCBASEERR + 32)
#define SOCEWOULDBLOCK (SOCBASEERR + 35)
#define SOCEINPROGRESS (SOCBASEERR + 36)
#define SOCEALREADY (SOCBASEERR + 37)
#define SOCENOTSOCK (SOCBASEERR + 38) // also: the socket was closed under a select
#define SOCEDESTADDRREQ (SOCBASEERR + 39)
#define SOCEMSGSIZE (SOCBASEERR + 40)
#define SOCEPROTOTYPE (SOCBASEERR + 41)
#define SOCENOPROTOOPT (SOCBASEERR + 42)
#define SOCEPROTONOSUPPORT (SOCBASEERR + 43)
#define SOCESOCKTNOSUPPORT (SOCBASEERR + 44)
#define SOCEOPNOTSUPP (SOCBASEERR + 45)
#define SOCEPFNOSUPPORT (SOCBASEERR + 46)
#define SOCEAFNOSUPPORT (SOCBASEERR + 47)
#define SOCEADDRINUSE (SOCBASEERR + 48)
#define SOCEADDRNOTAVAIL (SOCBASEERR + 49)
#define SOCENETDOWN (SOCBASEERR + 50)
#define SOCENETUNREACH (SOCBASEERR + 51)
#define SOCENETRESET (SOCBASEERR + 52)
#define SOCECONNABORTED (SOCBASEERR + 53)
#define SOCECONNRESET (SOCBASEERR + 54)
#define SOCENOBUFS (SOCBASEERR + 55)
#define SOCEISCONN (SOCBASEERR + 56)
#define SOCENOTCONN (SOCBASEERR + 57)
#define SOCESHUTDOWN (SOCBASEERR + 58)
#define SOCETOOMANYREFS (SOCBASEERR + 59)
#define SOCETIMEDOUT (SOCBASEERR + 60)
#define SOCECONNREFUSED (SOCBASEERR + 61)
#define SOCELOOP (SOCBASEERR + 62)
#define SOCENAMETOOLONG (SOCBASEERR + 63)
#define SOCEHOSTDOWN (SOCBASEERR + 64)
#define SOCEHOSTUNREACH (SOCBASEERR + 65)
#define SOCENOTEMPTY (SOCBASEERR + 66)

// ---------------------------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------------------------
#define AF_UNSPEC 0
#define AF_INET 2
#define PF_UNSPEC AF_UNSPEC
#define PF_INET AF_INET

#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3

#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008

#define TCP_NODELAY 0x01

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4

#define INADDR_ANY ((uint32_t)0x00000000)
#define INADDR_BROADCAST ((uint32_t)0xffffffff)
#define INADDR_LOOPBACK ((uint32_t)0x7f000001)
#define INADDR_NONE ((uint32_t)0xffffffff)

#define SOMAXCONN 1024 // ours

// ioctl codes. FIONBIO takes an int (non-zero: non-blocking), FIONREAD gives an int.
#define FIONBIO ((int)0x8004667E)
#define FIONREAD ((int)0x4004667F)
#define SIOCGIFADDR 0x6910 // ours
#define SIOCGIFFLAGS 0x6911
#define SIOCGIFBRDADDR 0x6912
#define SIOCGIFNETMASK 0x6913 // ours
#define SIOCGIFCONF 0x6914

#define IFF_UP 0x1
#define IFF_BROADCAST 0x2
#define IFF_DEBUG 0x4
#define IFF_LOOPBACK 0x8
#define IFF_POINTOPOINT 0x10
#define IFF_RUNNING 0x40
#define IFF_MULTICAST 0x800

#define IFNAMSIZ 16

#define HOST_NOT_FOUND 1
#define TRY_AGAIN 2
#define NO_RECOVERY 3
#define NO_DATA 4
#define NO_ADDRESS NO_DATA

// ---------------------------------------------------------------------------------------------
// Records (16-byte socket addresses; the family is a 16-bit field, ours)
// ---------------------------------------------------------------------------------------------
struct in_addr {
    uint32_t s_addr; // network order
};

struct sockaddr {
    uint16_t sa_family;
    char sa_data[14];
};

struct sockaddr_in {
    uint16_t sin_family;
    uint16_t sin_port; // network order
    in_addr sin_addr;
    char sin_zero[8];
};

struct linger {
    int l_onoff;
    int l_linger; // seconds
};

// One piece of a vectored send or receive.
struct so_iovec {
    void *iov_base;
    int iov_len;
};

// The storage behind a returned hostent belongs to the calling thread and lasts until its
// next host-name call, also after the thread has ended (a lookup thread may hand it over).
struct hostent {
    char *h_name;
    char **h_aliases;
    int h_addrtype;
    int h_length;
    char **h_addr_list;
};
#define h_addr h_addr_list[0]

// One entry of SIOCGIFCONF: 32 bytes, a 16-byte name and a 16-byte address.
struct ifreq {
    char ifr_name[IFNAMSIZ];
    union {
        sockaddr ifru_addr;
        sockaddr ifru_broadaddr;
        sockaddr ifru_netmask;
        short ifru_flags;
        int ifru_metric;
    } ifr_ifru;
};
#define ifr_addr ifr_ifru.ifru_addr
#define ifr_broadaddr ifr_ifru.ifru_broadaddr
#define ifr_netmask ifr_ifru.ifru_netmask
#define ifr_flags ifr_ifru.ifru_flags
#define ifr_metric ifr_ifru.ifru_metric

struct ifconf {
    int ifc_len; // in: bytes of the buffer; out: bytes filled
    union {
        char *ifcu_buf;
        ifreq *ifcu_req;
    } ifc_ifcu;
};
#define ifc_buf ifc_ifcu.ifcu_buf
#define ifc_req ifc_ifcu.ifcu_req

// ---------------------------------------------------------------------------------------------
// Calls. Failing calls return -1 (or NULL) and set the calling thread's error number.
// ---------------------------------------------------------------------------------------------
int sock_init(void); // 0; may be called any number of times
int sock_errno(void);
void psock_errno(const char *prefix); // "prefix: text" on the standard error stream

int socket(int domain, int type, int protocol);
int soclose(int s);
int bind(int s, const sockaddr *name, int namelen);
int listen(int s, int backlog);
int accept(int s, sockaddr *name, int *namelen);
int connect(int s, const sockaddr *name, int namelen);
int shutdown(int s, int how);
int recv(int s, void *buf, int len, int flags);
int send(int s, const void *buf, int len, int flags);
int recvfrom(int s, void *buf, int len, int flags, sockaddr *from, int *fromlen);
int sendto(int s, const void *buf, int len, int flags, const sockaddr *to, int tolen);
// Vectored send and receive over one socket (ours: the host's writev/readv keep their names).
int so_writev(int s, const so_iovec *iov, int iovcnt);
int so_readv(int s, so_iovec *iov, int iovcnt);
int setsockopt(int s, int level, int optname, const void *optval, int optlen);
int getsockopt(int s, int level, int optname, void *optval, int *optlen);
int getsockname(int s, sockaddr *name, int *namelen);
int getpeername(int s, sockaddr *name, int *namelen);
// FIONBIO, FIONREAD; SIOCGIFCONF (an ifconf; the interfaces with an Internet address, from
// the host's interface list), SIOCGIFFLAGS, SIOCGIFADDR, SIOCGIFBRDADDR, SIOCGIFNETMASK (an
// ifreq naming the interface).
int ioctl(int s, int cmd, char *data, int lendata);

// s: noreads + nowrites + noexcepts handles (reads first). Waits until one is ready, for at
// most timeout ms (-1: no limit, 0: poll). Returns the number ready and replaces every handle
// that is not ready by -1; 0 on time-out; -1 on error: SOCEINTR when so_cancel was called for
// one of the handles (also just before the select began), SOCENOTSOCK for a handle that is not
// an open socket or that was closed while the select waited.
int select(int *s, int noreads, int nowrites, int noexcepts, long timeout);
// Makes a select or blocking call waiting on s return -1 with SOCEINTR. Sticky: when nothing
// waits on s yet, the next select or blocking call on s returns at once and takes the cancel.
int so_cancel(int s);

// Host names. gethostbyname is safe on any thread (per-thread results). gethostent walks the
// hosts table ($HALO_HOSTS_FILE, else /etc/hosts, ours) entry by entry.
hostent *gethostbyname(const char *name);
hostent *gethostbyaddr(const char *addr, int len, int type);
// <unistd.h> declares the host's gethostname(char *, size_t); both give the same answer.
int gethostname(char *name, int namelen);
hostent *gethostent(void);
void sethostent(int stayopen);
void endhostent(void);
int h_errno_get(void); // the calling thread's host-name error (HOST_NOT_FOUND, ...), ours

uint32_t inet_addr(const char *cp); // network order, INADDR_NONE when malformed
char *inet_ntoa(in_addr in);        // per-thread buffer

constexpr uint16_t htons(uint16_t x) {
    return (uint16_t)((x << 8) | (x >> 8));
}
constexpr uint16_t ntohs(uint16_t x) {
    return htons(x);
}
constexpr uint32_t htonl(uint32_t x) {
    return (x << 24) | ((x & 0xff00u) << 8) | ((x >> 8) & 0xff00u) | (x >> 24);
}
constexpr uint32_t ntohl(uint32_t x) {
    return htonl(x);
}

// Fault injection for tests (ours): every socket() fails with SOCENOBUFS while set.
void HaloFaultSockets(BOOL fail);
