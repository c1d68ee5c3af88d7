/*
 * Emulates Winsock's entry points on top of errno and file descriptors. WSAStartup and WSACleanup
 * share g_startups, a count of successful startups that cleanup lowers and that must be above zero
 * for cleanup to succeed. Failures set errno, and WSAGetLastError turns errno into a Winsock code
 * through kErrors.
 */
#include <winsock2.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

std::atomic<int> g_startups{0};

constexpr WORD kHighestVersion = MAKEWORD(2, 2);

struct ErrnoRow {
  int host;
  int winsock;
};
constexpr ErrnoRow kErrors[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETUNREACH, WSAENETUNREACH},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Major version in the low byte, as MAKEWORD puts it.
int Ordered(WORD version) { return (LOBYTE(version) << 8) | HIBYTE(version); }

}  // namespace

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // Ordered puts the major version first, so MAKEWORD(0, 2) gives 0x0002, below 0x0101, and is
  // refused.
  if (Ordered(versionRequested) < Ordered(MAKEWORD(1, 1))) return WSAVERNOTSUPPORTED;
  if (data == nullptr) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  // A request above 2.2, such as MAKEWORD(3, 0) ordered as 0x0300, is granted as 2.2.
  data->wVersion = Ordered(versionRequested) < Ordered(kHighestVersion) ? versionRequested : kHighestVersion;
  data->wHighVersion = kHighestVersion;
  std::strcpy(data->szDescription, "WinSock 2.0");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSACleanup(void) {
  int count = g_startups.load();
  // A failed exchange reloads count, so the loop ends having lowered a positive count or having
  // seen zero.
  while (count > 0 && !g_startups.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return 0;
  // WSAGetLastError reports this as WSAEINVAL.
  errno = EINVAL;
  return SOCKET_ERROR;
}

int WSAGetLastError(void) {
  for (const ErrnoRow& row : kErrors)
    if (row.host == errno) return row.winsock;
  // A value without a row passes through unchanged.
  return errno;
}

int closesocket(SOCKET s) {
  // A handle above INT_MAX cannot be a descriptor, so close is never called on it.
  if (s > static_cast<SOCKET>(INT_MAX) || ::close(static_cast<int>(s)) != 0) {
    // Winsock has no file descriptors: whatever is no open socket is "not a socket".
    if (s > static_cast<SOCKET>(INT_MAX) || errno == EBADF) errno = ENOTSOCK;
    return SOCKET_ERROR;
  }
  return 0;
}
