// Debug output: the debugger's output as the layer captures it, the debug buffer's pieces, a UDP listener
// on a loopback port, and the console's standard error.
#include "Utilities/DebugTracer.h"

#include <poll.h>
#include <sim/DebugOutput.h>
#include <wincon.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using VL::DebugTracer;

std::vector<std::u16string> Texts(const sim::DebugOutputCapture& capture, bool wide) {
  std::vector<std::u16string> texts;
  for (const sim::DebugMessage& message : capture.Messages()) {
    EXPECT_EQ(message.wide, wide);
    texts.push_back(message.text);
  }
  return texts;
}

std::vector<size_t> Lengths(const std::vector<std::u16string>& texts) {
  std::vector<size_t> lengths;
  for (const std::u16string& text : texts) lengths.push_back(text.size());
  return lengths;
}

TEST(DebugTracer, DefaultSinkIsTheDebuggerAndLevelsAboveOneAreDropped) {
  DebugTracer tracer;
  sim::DebugOutputCapture capture;
  tracer.TraceLine(1, "value %d of %s", 5, "five");
  tracer.Trace(0, "no line");
  tracer.TraceLine(2, "dropped");
  tracer.Trace(7, "dropped");
  EXPECT_EQ(Texts(capture, false), (std::vector<std::u16string>{u"value 5 of five\n", u"no line"}));

  capture.Clear();
  tracer.TraceLine(1, u"wide %s \u00E9", u"text");
  tracer.TraceLine(2, u"dropped");
  EXPECT_EQ(Texts(capture, true), (std::vector<std::u16string>{u"wide text \u00E9\n"}));
}

TEST(DebugTracer, LongMessagesArriveInPiecesOfAtMost1023) {
  DebugTracer tracer;
  sim::DebugOutputCapture capture;
  std::string narrow(3000, 'n');
  tracer.Trace(1, "%s", narrow.c_str());
  std::vector<std::u16string> pieces = Texts(capture, false);
  EXPECT_EQ(Lengths(pieces), (std::vector<size_t>{1023, 1023, 954}));

  // A surrogate pair across the limit moves whole into the next piece, so each piece converts alone.
  capture.Clear();
  std::u16string wide = std::u16string(1022, u'w') + u"\U0001D11E" + std::u16string(10, u'x');
  tracer.Trace(1, u"%s", wide.c_str());
  pieces = Texts(capture, true);
  EXPECT_EQ(Lengths(pieces), (std::vector<size_t>{1022, 12}));
  EXPECT_EQ(pieces[0] + pieces[1], wide);
}

TEST(DebugBuf, FullBufferBeforeABulkWriteIsEmittedFirst) {
  VL::DebugSinkTarget target;
  sim::DebugOutputCapture capture;
  {
    VL::basic_dostream<char> stream(target);
    stream.write(std::string(1023, 'a').data(), 1023);  // exactly full, not flushed
    stream.write("b", 1);                               // a full buffer once made this write spin for ever
    for (int i = 0; i < 1500; ++i) stream.put('c');     // single characters are not cut
    stream.write("dd", 2);
    stream.flush();
    stream.write("pending", 7);  // emitted when the stream goes
  }
  std::vector<std::u16string> pieces = Texts(capture, false);
  EXPECT_EQ(Lengths(pieces), (std::vector<size_t>{1023, 1501, 2, 7}));
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[1], u"b" + std::u16string(1500, u'c'));
  EXPECT_EQ(pieces[3], u"pending");
}

TEST(DebugTracer, RejectedFormatWritesNothing) {
  DebugTracer tracer;
  sim::DebugOutputCapture capture;
  tracer.Trace(1, "%");
  EXPECT_TRUE(capture.Messages().empty());
}

// A UDP listener on a loopback port; datagrams are queued by the time sendto returns.
class UdpListener {
 public:
  UdpListener() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no UDP port";
    }
    port_ = ntohs(address.sin_port);
  }
  ~UdpListener() { ::close(socket_); }
  int Port() const { return port_; }
  std::vector<std::string> Received() {
    std::vector<std::string> datagrams;
    pollfd ready{socket_, POLLIN, 0};
    // Loopback delivery is done when sendto returns; the first wait only guards against a slow host.
    for (int wait = 1000; ::poll(&ready, 1, wait) == 1; wait = 0) {
      char buffer[65536];
      ssize_t size = ::recv(socket_, buffer, sizeof buffer, 0);
      if (size < 0) break;
      datagrams.emplace_back(buffer, static_cast<size_t>(size));
    }
    return datagrams;
  }

 private:
  int socket_;
  int port_ = 0;
};

TEST(DebugTracer, UdpSinkSendsTheBannerThenPiecesWithoutTerminator) {
  UdpListener listener;
  DebugTracer tracer;
  tracer.SetDebugSinkTarget("127.0.0.1", listener.Port());
  tracer.Trace(1, "");  // no datagram of its own, but the first use sends the banner
  std::vector<std::string> banner = listener.Received();
  EXPECT_EQ(banner, (std::vector<std::string>{"*** APPLICATION Launched on ", "127.0.0.1", "***\n"}));

  tracer.Trace(1, "%s", std::string(2100, 'u').c_str());
  tracer.TraceLine(1, u"gr\u00FC\u00DF");
  std::vector<std::string> datagrams = listener.Received();
  ASSERT_EQ(datagrams.size(), 4u);
  EXPECT_EQ(datagrams[0], std::string(1023, 'u'));
  EXPECT_EQ(datagrams[1], std::string(1023, 'u'));
  EXPECT_EQ(datagrams[2], std::string(54, 'u'));
  EXPECT_EQ(datagrams[3], "gr\xC3\xBC\xC3\x9F\n");  // the wide text as UTF-8

  // The destination was fixed by the first use: a new target changes nothing.
  tracer.SetDebugSinkTarget("no.such.host.invalid", listener.Port() + 1);
  tracer.Trace(1, "still here");
  EXPECT_EQ(listener.Received(), (std::vector<std::string>{"still here"}));
}

TEST(DebugTracer, ConsoleTakesTheTracesOnStandardError) {
  std::ostringstream captured;
  std::streambuf* standardError = std::cerr.rdbuf(captured.rdbuf());
  DebugTracer tracer;
  tracer.OpenDebugConsole();
  tracer.TraceLine(1, "narrow %d", 1);
  tracer.TraceLine(1, u"wide \u00E9");
  tracer.TraceLine(2, "dropped");
  std::cerr.rdbuf(standardError);
  EXPECT_EQ(captured.str(), "narrow 1\nwide \xC3\xA9\n");

  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info));
  EXPECT_EQ(info.dwSize.Y, 500);
  FreeConsole();
}

}  // namespace
