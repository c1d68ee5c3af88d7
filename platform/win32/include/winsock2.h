// Winsock 2 over the host's BSD sockets. The BSD calls of Winsock (socket, sendto, recvfrom, bind,
// gethostbyname, gethostname, inet_addr, inet_ntoa, htons...) and their structures are the host's own, as
// Winsock took them from there; this header adds what Winsock has of its own: SOCKET and its error
// values, WSAStartup/WSACleanup, closesocket and the WSAE* errors.
//
// SOCKET holds a host descriptor, so the host's -1 arrives as INVALID_SOCKET. Sockets work whether or not
// WSAStartup was called; a WSACleanup without its WSAStartup fails with WSAEINVAL.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <windef.h>

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

// Versions 1.1 to 2.2 are served (the answer is the lower of the request and 2.2); anything older gives
// WSAVERNOTSUPPORTED. Calls are counted; each WSAStartup wants its WSACleanup.
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup(void);
// The calling thread's last socket error, from the host's errno of the failed call.
int WSAGetLastError(void);
int closesocket(SOCKET s);

#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAEPROTONOSUPPORT 10043
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETUNREACH 10051
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAENOTCONN 10057
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSAVERNOTSUPPORTED 10092
