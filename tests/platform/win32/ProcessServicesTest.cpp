// The process services of kernel32 and Winsock: the debugger's output, text conversion, the console and
// UDP datagrams on the loopback interface.
#include <io.h>
#include <sim/DebugOutput.h>
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Win32TestSupport.h"

namespace {

TEST(DebugOutputTest, CapturesBothWidthsInOrder) {
  sim::DebugOutputCapture capture;
  // Narrow text is read as UTF-8, so the record holds U+00E4; wide tells which call made each
  // record.
  OutputDebugStringA("narrow \xC3\xA4\n");
  OutputDebugStringW(u"wide \u20ac");
  // An empty string and a null pointer each still add a message, making four.
  OutputDebugStringA("");
  OutputDebugStringW(nullptr);
  std::vector<sim::DebugMessage> messages = capture.Messages();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_FALSE(messages[0].wide);
  EXPECT_EQ(messages[0].text, u"narrow \u00e4\n");
  EXPECT_TRUE(messages[1].wide);
  EXPECT_EQ(messages[1].text, u"wide \u20ac");
  EXPECT_EQ(messages[2].text, u"");
  // Clear empties the record but leaves the capture installed.
  capture.Clear();
  EXPECT_TRUE(capture.Messages().empty());
}

TEST(DebugOutputDeathTest, OneCaptureAtATime) {
  sim::DebugOutputCapture capture;
  // Only one capture may be installed at a time; a second must end the process with this message,
  // so it runs as a death test.
  EXPECT_DEATH(sim::DebugOutputCapture second, "already installed");
}

TEST(CodePagesTest, Utf8BothWays) {
  const char* utf8 = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB5";  // "Grüße" and a character beyond 16 bits
  int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  EXPECT_EQ(needed, 9);  // 6 + a surrogate pair + the terminator
  WCHAR wide[16];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, utf8, -1, wide, 16), 9);  // the ANSI code page is UTF-8 too
  EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe \U0001F3B5");
  // 8 units cannot hold the 9 needed, so the call reports 0 and ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  // With an explicit length of 2, only "Gr" is converted, and no terminator is written or counted;
  // wide still holds the whole string.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, 2, wide, 16), 2);  // a length without the terminator

  char narrow[32];
  // The UTF-8 length is 2 for "Gr", 4 for the two 2-byte letters, 2 for "e " and 4 for the pair,
  // plus the terminator, which makes 13.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 13);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 32, nullptr, nullptr), 13);
  EXPECT_STREQ(narrow, utf8);

  // Malformed input: replaced, or refused when asked.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, wide, 16), 2);
  EXPECT_EQ(wide[1], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 16), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));
  // A correctly encoded U+FFFD is not an error even with the flag; only malformed bytes are
  // refused.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xEF\xBF\xBD", 3, wide, 16), 1);  // U+FFFD itself
  const WCHAR lone[] = {u'a', 0xD800};
  // A high surrogate with nothing after it cannot be encoded, so with the flag the call is
  // refused.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, narrow, 32, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));

  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, wide, 16), 0);  // no other code page on this machine
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  BOOL usedDefault;
  // Asking for usedDefault with UTF-8 makes the call fail; its error code is not checked.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 1, narrow, 32, nullptr, &usedDefault), 0);
}

// Standard output goes into a pipe for the test's length.
class CapturedStandardOutput {
 public:
  // stdout's C buffer is flushed first so earlier text does not land in the pipe. Descriptor 1
  // then points at the pipe's write end, and its old target is kept in saved_.
  CapturedStandardOutput() {
    fflush(stdout);
    EXPECT_EQ(pipe(pipe_), 0);
    saved_ = dup(1);
    dup2(pipe_[1], 1);
  }
  ~CapturedStandardOutput() { Restore(); }
  // Restore closes the pipe's write end first, so read meets end of file once the captured text is
  // drained.
  std::string Text() {
    Restore();
    std::string text;
    char buffer[256];
    ssize_t count;
    while ((count = read(pipe_[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
    close(pipe_[0]);
    return text;
  }

 private:
  // saved_ set to -1 marks the work done, so the destructor after Text does nothing.
  void Restore() {
    if (saved_ < 0) return;
    dup2(saved_, 1);
    close(saved_);
    close(pipe_[1]);
    saved_ = -1;
  }
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(ConsoleTest, AllocateSizeAndWrite) {
  ASSERT_TRUE(AllocConsole());
  EXPECT_FALSE(AllocConsole());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  // Standard output and standard error are separate console handles.
  EXPECT_NE(output, GetStdHandle(STD_ERROR_HANDLE));
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
  COORD size = info.dwSize;
  size.Y = 500;
  ASSERT_TRUE(SetConsoleScreenBufferSize(output, size));
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
  EXPECT_EQ(info.dwSize.Y, 500);
  EXPECT_EQ(info.dwSize.X, size.X);
  EXPECT_FALSE(SetConsoleScreenBufferSize(output, COORD{10, 10}));  // smaller than the window
  // The input handle has no screen buffer, so the query fails.
  EXPECT_FALSE(GetConsoleScreenBufferInfo(GetStdHandle(STD_INPUT_HANDLE), &info));

  CapturedStandardOutput captured;
  DWORD written = 0;
  // Four UTF-16 units go in and reach standard output as UTF-8, with é as C3 A9.
  ASSERT_TRUE(WriteConsoleW(output, u"\u00e9t\u00e9 ", 4, &written, nullptr));
  EXPECT_EQ(written, 4u);
  // This wraps the console handle in a CRT descriptor; writes through it land in the same captured
  // output, after the console write.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(output), _O_TEXT);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "via fd", 6), 6);
  _close(fd);
  EXPECT_EQ(captured.Text(), "\xC3\xA9t\xC3\xA9 via fd");

  // A value that is no open handle gets no descriptor.
  EXPECT_EQ(_open_osfhandle(12345, _O_TEXT), -1);
  // FreeConsole succeeds once for the one AllocConsole.
  EXPECT_TRUE(FreeConsole());
  EXPECT_FALSE(FreeConsole());
}

TEST(WinsockTest, UdpDatagramToALoopbackPort) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  // A version with major number 0 is refused. This failed startup is not counted, since only one
  // WSACleanup below succeeds.
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 1), &data), WSAVERNOTSUPPORTED);

  // The listener, bound to a free port.
  SOCKET listener = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  // Port 0 lets the system pick a free port; getsockname writes it back into address, and the
  // sender aims at it.
  address.sin_port = htons(0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  // The sender as a Winsock program writes it: a host by name, its first address as text, sendto.
  hostent* host = gethostbyname("localhost");
  ASSERT_NE(host, nullptr);
  in_addr first;
  std::memcpy(&first, host->h_addr_list[0], sizeof first);
  std::string text = inet_ntoa(first);
  // rfind at position 0 checks that the text starts with "127.", so any loopback address passes.
  EXPECT_EQ(text.rfind("127.", 0), 0u) << text;
  char name[64] = {};
  EXPECT_EQ(gethostname(name, sizeof name), 0);
  EXPECT_NE(name[0], 0);

  SOCKET sender = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(sender, INVALID_SOCKET);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  // The address goes from binary to text and back, as such a program would do it.
  destination.sin_addr.s_addr = inet_addr(text.c_str());
  destination.sin_port = address.sin_port;
  const char message[] = "trace line";
  // The 10 bytes are the message without its terminator.
  ASSERT_EQ(sendto(sender, message, 10, 0, reinterpret_cast<sockaddr*>(&destination), sizeof destination), 10);
  char received[64];
  // UDP keeps datagram boundaries, so one recvfrom returns the whole 10-byte datagram; the null
  // address arguments skip reporting the sender.
  EXPECT_EQ(recvfrom(listener, received, sizeof received, 0, nullptr, nullptr), 10);
  EXPECT_EQ(std::string(received, 10), "trace line");

  EXPECT_EQ(closesocket(sender), 0);
  EXPECT_EQ(closesocket(listener), 0);
  // A closed socket value is no longer a socket.
  EXPECT_EQ(closesocket(sender), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);  // one more than the startups
}

}  // namespace
