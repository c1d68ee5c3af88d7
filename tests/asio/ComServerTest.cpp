// Sarnel as a COM in-process server, loaded as a host loads it: its exports, the class factory, the
// driver object's reference counting and aggregation, the IASIO table as a host calls it by slot, and the
// driver name from the installer's registry value.
#include <sim/HandleTable.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ProductGuid.h"
#include "SarnelHost.h"

namespace {

using asiotest::SarnelLibrary;

// {0A1B2C3D-0000-4000-8000-000000000001}: a class and an interface nobody serves.
DEFINE_GUID(kForeignGuid, 0x0A1B2C3DL, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

class ComServerTest : public ::testing::Test {
 protected:
  IClassFactory* Factory(REFIID iid = IID_IClassFactory) {
    void* object = nullptr;
    EXPECT_EQ(library.getClassObject(CLSID_VorlaneAsio, iid, &object), S_OK);
    return static_cast<IClassFactory*>(object);
  }
  SarnelLibrary library;
};

// An outer object that aggregates the driver: it counts what reaches it through the driver's IASIO.
struct OuterUnknown : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    ++queries;
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
  int references = 1;
  int queries = 0;
};

TEST_F(ComServerTest, ExportsTheFourServerEntriesAndNothingElse) {
  ASSERT_NE(library.getClassObject, nullptr);
  ASSERT_NE(library.canUnloadNow, nullptr);
  ASSERT_NE(library.registerServer, nullptr);
  ASSERT_NE(library.unregisterServer, nullptr);
  EXPECT_EQ(library.registerServer(), S_OK);
  EXPECT_EQ(library.unregisterServer(), S_OK);
  for (const char* internal : {"_Z25CreateAggregateAsioDeviceP8IUnknownPi", "_ZN12ServerCounts9CanUnloadEv"})
    EXPECT_EQ(GetProcAddress(library.module, internal), nullptr) << internal;
}

TEST_F(ComServerTest, TheFactoryServesOnlyTheProductClass) {
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(library.getClassObject(CLSID_VorlaneAsio, kForeignGuid, &object), E_NOINTERFACE);
  EXPECT_EQ(object, reinterpret_cast<void*>(0x1234));  // untouched
  EXPECT_EQ(library.getClassObject(kForeignGuid, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(library.getClassObject(CLSID_VorlaneAsio, IID_IClassFactory, nullptr), E_POINTER);

  // Asked as IUnknown or as IClassFactory, it is a class factory either way.
  for (REFIID iid : {IID_IUnknown, IID_IClassFactory}) {
    IClassFactory* factory = Factory(iid);
    ASSERT_NE(factory, nullptr);
    void* again = nullptr;
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, &again), S_OK);
    EXPECT_EQ(again, factory);
    EXPECT_EQ(factory->QueryInterface(kForeignGuid, &again), E_NOINTERFACE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
  }
}

TEST_F(ComServerTest, TheHostsPathGivesTheDriverAndTheLastReleaseDestroysIt) {
  IClassFactory* factory = Factory();
  IUnknown* unknown = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), S_FALSE);  // a driver object lives

  IASIO* driver = nullptr;
  ASSERT_EQ(unknown->QueryInterface(CLSID_VorlaneAsio, reinterpret_cast<void**>(&driver)), S_OK);
  void* other = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(unknown->QueryInterface(kForeignGuid, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(unknown->QueryInterface(CLSID_VorlaneAsio, nullptr), E_POINTER);
  IUnknown* self = nullptr;
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self)), S_OK);
  EXPECT_EQ(self, unknown);  // IASIO's queries are the object's own

  EXPECT_EQ(self->Release(), 2u);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(library.canUnloadNow(), S_FALSE);
  EXPECT_EQ(driver->Release(), 0u);
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(ComServerTest, AnObjectAskedForAnInterfaceItLacksIsNotLeft) {
  IClassFactory* factory = Factory();
  void* object = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(factory->CreateInstance(nullptr, kForeignGuid, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(ComServerTest, AggregationHandsTheOuterObjectTheInnerUnknownOnly) {
  IClassFactory* factory = Factory();
  OuterUnknown outer;
  void* object = nullptr;
  // The outer object may ask only for the inner unknown; anything else is refused and makes nothing.
  EXPECT_EQ(factory->CreateInstance(&outer, CLSID_VorlaneAsio, &object), E_NOINTERFACE);
  EXPECT_EQ(library.canUnloadNow(), S_OK);

  IUnknown* inner = nullptr;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  factory->Release();
  IASIO* driver = nullptr;
  ASSERT_EQ(inner->QueryInterface(CLSID_VorlaneAsio, reinterpret_cast<void**>(&driver)), S_OK);
  EXPECT_EQ(outer.references, 2);  // the interface's reference is the outer object's
  driver->AddRef();
  EXPECT_EQ(outer.references, 3);
  driver->Release();
  driver->Release();
  EXPECT_EQ(outer.references, 1);
  EXPECT_EQ(driver->QueryInterface(IID_IUnknown, &object), E_NOINTERFACE);  // the outer object answers
  EXPECT_EQ(outer.queries, 1);
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

TEST_F(ComServerTest, LockServerKeepsTheServerLoaded) {
  IClassFactory* factory = Factory();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), S_FALSE);
  factory = Factory();
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory->Release();
  EXPECT_EQ(library.canUnloadNow(), S_OK);
}

// A host calls the interface by table slot, as its own declaration of the interface lays it out. Without
// units every operation below has its own answer, so a slot out of place shows.
template <typename Result, typename... Args>
Result CallSlot(IASIO* driver, int slot, Args... args) {
  using Function = Result (*)(IASIO*, Args...);
  void** table = *reinterpret_cast<void***>(driver);
  return reinterpret_cast<Function>(table[slot])(driver, args...);
}

TEST_F(ComServerTest, TheInterfaceSlotsWithoutUnits) {
  IASIO* driver = library.CreateDriver();
  ASSERT_NE(driver, nullptr);
  char text[128] = "x";
  EXPECT_EQ((CallSlot<ASIOBool>(driver, 3, static_cast<void*>(nullptr))), ASIOFalse);  // init
  CallSlot<void>(driver, 6, text);                                                        // getErrorMessage
  EXPECT_STREQ(text, "No hardware found or already in use!");
  EXPECT_EQ(CallSlot<int32_t>(driver, 5), 0);  // getDriverVersion
  int32_t inputs = -1, outputs = -1, a = 7, b = 7, c = 7, d = 7;
  EXPECT_EQ(CallSlot<ASIOError>(driver, 9, &inputs, &outputs), ASE_OK);  // getChannels
  EXPECT_EQ(inputs, 0);
  EXPECT_EQ(outputs, 0);
  EXPECT_EQ(CallSlot<ASIOError>(driver, 10, &a, &b), ASE_HWMalfunction);          // getLatencies
  EXPECT_EQ(CallSlot<ASIOError>(driver, 11, &a, &b, &c, &d), ASE_HWMalfunction);  // getBufferSize
  EXPECT_EQ(CallSlot<ASIOError>(driver, 12, 48000.0), ASE_NoClock);               // canSampleRate
  ASIOSampleRate rate = 0;
  EXPECT_EQ(CallSlot<ASIOError>(driver, 13, &rate), ASE_HWMalfunction);  // getSampleRate
  EXPECT_EQ(CallSlot<ASIOError>(driver, 14, 48000.0), ASE_NoClock);      // setSampleRate
  ASIOClockSource clock{};
  int32_t count = 1;
  EXPECT_EQ(CallSlot<ASIOError>(driver, 15, &clock, &count), ASE_OK);  // getClockSources
  EXPECT_EQ(count, 1);
  EXPECT_STREQ(clock.name, "See Control Panel");
  EXPECT_EQ(CallSlot<ASIOError>(driver, 16, int32_t(0)), ASE_NotPresent);  // setClockSource
  ASIOChannelInfo info{};
  EXPECT_EQ(CallSlot<ASIOError>(driver, 18, &info), ASE_InvalidParameter);  // getChannelInfo
  EXPECT_EQ(CallSlot<ULONG>(driver, 2), 0u);                                // Release
}

// The installer's "DriverName" (32-bit view) followed by " ASIO", in at most 31 bytes and a terminator.
TEST(DriverNameTest, FromTheInstallersValue) {
  const std::u16string fill259(259, u'n');  // with its terminator it fills the 260-byte buffer
  struct Row {
    const char* what;
    const char16_t* value;  // null: no value
    REGSAM view;
    const char* expected;
  } rows[] = {
      {"no value", nullptr, KEY_WOW64_32KEY, ""},
      {"short name", u"Vorlane", KEY_WOW64_32KEY, "Vorlane ASIO"},
      {"only in the 64-bit view", u"Vorlane", KEY_WOW64_64KEY, ""},
      // 26 bytes of name leave room for " ASIO" and the terminator.
      {"40 characters", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd", KEY_WOW64_32KEY,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ ASIO"},
      // The 26th byte would split a two-byte character: the cut falls before it.
      {"cut inside a character", u"ABCDEFGHIJKLMNOPQRSTUVWXY\u00E4Z", KEY_WOW64_32KEY, "ABCDEFGHIJKLMNOPQRSTUVWXY ASIO"},
      {"fills the value buffer", fill259.c_str(), KEY_WOW64_32KEY, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) asiotest::SetDriverName(nullptr, view);
    std::u16string value = row.value != nullptr ? row.value : u"";
    if (row.value != nullptr) asiotest::SetDriverName(&value, row.view);
    SarnelLibrary library;  // a fresh load: the name is built once per process
    IASIO* driver = library.CreateDriver();
    ASSERT_NE(driver, nullptr);
    char name[32];
    std::memset(name, 'x', sizeof name);
    driver->getDriverName(name);
    EXPECT_STREQ(name, row.expected);
    driver->Release();
  }
}

TEST(DriverNameTest, AMissingNameIsTriedAgain) {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) asiotest::SetDriverName(nullptr, view);
  SarnelLibrary library;
  IASIO* driver = library.CreateDriver();
  ASSERT_NE(driver, nullptr);
  char name[32];
  driver->getDriverName(name);
  EXPECT_STREQ(name, "");
  std::u16string value = u"Vorlane";
  asiotest::SetDriverName(&value, KEY_WOW64_32KEY);
  driver->getDriverName(name);
  EXPECT_STREQ(name, "Vorlane ASIO");
  driver->Release();
}

}  // namespace
