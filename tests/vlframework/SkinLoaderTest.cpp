// The skin and string-table reader: documents from resources and from a folder, the language chosen for the
// string tables, attribute syntaxes, text arriving in pieces, text that many elements add to, lone
// surrogates in UTF-16, failures with their lines, the order of the control trees and what the skin
// elements make of the model.
#include <sim/Unicode.h>
#include <sim/WindowsPath.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ControlBase/ControlFactory.h"
#include "HeapCounter.h"
#include "MachineFiles.h"

namespace {

using VL::LControlDescriptor;
using VL::LControlFactory;
using VL::LStringTable;
using VL::RCPtr;
using VL::WideString;

// Converts a WideString to a narrow std::string so that dumps, gtest messages and text comparisons
// can all use plain strings.
std::string N(const WideString& text) { return text.ToNarrow().GetText(); }

// The fixture documents, copied into a folder of the machine.
const char16_t kFolder[] = u"C:\\Program Files\\Test Skins";

// Puts the three fixture documents into kFolder on the machine, so a folder load can be compared
// with the resource load of the same files. Existing copies are overwritten, so repeated runs
// start from the same bytes.
void CopyFixtures() {
  for (const char* name : {"Skins.xml", "StringTables.xml", "FrameworkStrings.xml"}) {
    sim::MappedPath target;
    // MapWindowsPath fills target.host with the real path behind the Windows path. If the mapping
    // fails, the ASSERT only leaves this helper, and the calling test goes on to fail when it
    // loads the folder.
    ASSERT_TRUE(sim::MapWindowsPath(std::u16string(kFolder) + u"\\" + sim::Utf8ToUtf16(name), target));
    std::filesystem::create_directories(std::filesystem::path(target.host).parent_path());
    std::filesystem::copy_file(std::string(SKIN_FIXTURES) + "/" + name, target.host,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Lists each table id, followed by ":" and its pairs indented by two spaces, or by " (none)" when
// the factory has no table with that id. Missing tables are therefore part of the compared text
// instead of stopping the dump.
std::string StringTables(const LControlFactory& factory, std::initializer_list<const char16_t*> ids) {
  std::ostringstream out;
  for (const char16_t* id : ids) {
    // An absent id gives an empty RCPtr, so the pairs are read only after the check on the next
    // lines.
    RCPtr<LStringTable> table = factory.GetStringTableById(id);
    out << N(id) << (table ? ":" : " (none)") << "\n";
    if (!table) continue;
    VL::Array<LStringTable::StringPair> pairs;
    table->GetAllStrings(pairs);
    for (int i = 0; i < pairs.GetCount(); ++i) out << "  " << N(pairs[i].first) << "=" << N(pairs[i].second) << "\n";
  }
  return out.str();
}

// Writes one line per descriptor, indented two spaces per depth, with the layout, skin, look list
// and properties that are present. It then recurses into subControls at depth + 1, so the output
// follows the tree in stored child order.
void DumpControl(std::ostream& out, const LControlDescriptor& d, const WideString& location, int depth) {
  out << std::string(depth * 2, ' ') << N(d.className) << " " << N(d.name);
  if (d.layout) {
    const VL::LLayoutDescriptor& l = *d.layout;
    out << " order=" << l.layoutOrder << " visible=" << l.visible << " tab=" << l.tabStop << " clip=" << l.clipToParent
        << " x=" << l.xPlacement.reference << "/" << N(l.xPlacement.referenceName) << "/" << l.xPlacement.anchor << "/"
        << l.xPlacement.relative << "/" << l.xPlacement.absolute << "/" << l.xPlacement.docked
        << " y=" << l.yPlacement.reference << "/" << N(l.yPlacement.referenceName) << " size=" << l.xSize.reference
        << "," << l.xSize.absolute << "/" << l.ySize.reference << "," << l.ySize.absolute
        << " limits=" << l.xMaximum.relativeToControl << l.yMinimum.relativeToControl << N(l.yMinimum.referenceName)
        << l.yMinimum.relative << " overflow=" << l.textOverflowX << l.textOverflowY;
  }
  if (d.skin) {
    const VL::LSkinDescriptor& s = *d.skin;
    out << " skin=" << N(s.name) << "[" << N(s.fontName) << "," << s.fontSize << "," << s.fontStyle << ","
        << s.fontInheritsFromParent << s.fontSizeIsRelative << "]";
    // A look list can hold empty slots, as the button list's index 1 shows. Each empty slot prints
    // "-" so that gaps keep their positions in the dump.
    if (s.lookList) {
      out << " looks=";
      for (int i = 0; i < s.lookList->GetCount(); ++i) out << ((*s.lookList)[i] ? N((*s.lookList)[i]->name) : "-") << ";";
    }
  }
  // Each property comes back as an id/value pair and is printed as " id=value" after the layout
  // and skin.
  if (d.properties) {
    for (const auto& [id, value] : d.properties->GetStrings()) out << " " << N(id) << "=" << N(value);
  }
  out << "\n";
  for (int i = 0; i < d.subControls.GetCount(); ++i) DumpControl(out, *d.subControls[i], location, depth + 1);
}

// Everything the factory read, with image files shown without the location they were resolved against.
std::string Dump(const LControlFactory& factory) {
  // The header line holds the application name, the string locale and the counts of the four skin
  // stores. A load that drops or doubles a definition changes this line.
  std::ostringstream out;
  out << "app=" << N(factory.GetApplicationName()) << " locale=" << factory.GetStringLocale()
      << " counts=" << factory.GetColorizerCount() << "," << factory.GetVisualPartCount() << ","
      << factory.GetLookCount() << "," << factory.GetLookListCount() << "\n";
  // These three parts must exist in every factory passed here, because p is dereferenced without a
  // check.
  for (const char16_t* name : {u"frame", u"fill", u"noImageYButColour"}) {
    RCPtr<VL::LVisualPartDescriptor> p = factory.FindVisualPart(name);
    // The location prefix is cut off the file paths. A resource load gives "::Skin Image.png" and
    // a folder load gives the folder plus "\Skin Image.png"; both print as "Skin Image.png", so
    // the two dumps can be compared as strings.
    out << N(name) << ": " << N(p->image.file.Mid(factory.GetLocation().GetLength())) << " mask "
        << N(p->mask.file.Mid(factory.GetLocation().GetLength())) << "\n";
  }
  // Every skin tree is dumped from depth 0, in the factory's stored skin order.
  for (int i = 0; i < factory.GetSkins().GetCount(); ++i) DumpControl(out, *factory.GetSkins()[i], factory.GetLocation(), 0);
  // Covers the application's table, the framework's table and a table looked up by an
  // owner-class|control id.
  out << StringTables(factory, {u"|TestApp", u"Framework", u"ControlPanel.View.Device|labelVersion"});
  return out.str();
}

// The fixture's helpers write documents to C:\Docs and load them. Each test builds its own
// factories, so no state carries over between tests.
class SkinLoaderTest : public ::testing::Test {
 protected:
  // A document written to the machine, for the reader to load by path.
  WideString Document(const char* name, const std::string& content) {
    // A name used again rewrites the same file. Loops that reuse "app.xml" or "many.xml" therefore
    // load only the current row's content.
    std::u16string path = std::u16string(u"C:\\Docs\\") + sim::Utf8ToUtf16(name);
    vltest::MakeFile(path, content);
    return WideString(path.c_str());
  }
  // The fixture documents, loaded from the program's resources.
  static RCPtr<LControlFactory> FromResources(LONG lcid) {
    // The name given to Create is later replaced by the name the documents give: the loaded root
    // is named "TestApp".
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"Unnamed");
    // The location "::" means the program's resources, as GetLocation confirms elsewhere. EXPECT
    // is used instead of ASSERT because a fatal assertion cannot return a value, so the factory is
    // returned even after a failure.
    EXPECT_EQ(factory->LoadDescriptors(u"::", lcid), S_OK) << N(factory->GetLastXMLError());
    return factory;
  }
  // Loads xml as a skin document and checks the HRESULT against expected, printing the last XML
  // error on a mismatch. The factory is returned in every case, so failure tests can inspect the
  // error text, its line and whatever was stored before it.
  RCPtr<LControlFactory> LoadSkin(const std::string& xml, HRESULT expected = S_OK) {
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
    EXPECT_EQ(factory->LoadSkins(Document("skin.xml", xml)), expected) << N(factory->GetLastXMLError());
    return factory;
  }
};

// ---- documents from resources and from a folder ----

TEST_F(SkinLoaderTest, TheFixtureLoadsAlikeFromResourcesAndFromAFolder) {
  // The copies must exist before the folder load below reads them.
  CopyFixtures();
  RCPtr<LControlFactory> fromResources = LControlFactory::Create(u"Unnamed");
  ASSERT_EQ(fromResources->LoadDescriptors(u"::", 0x0409), S_OK) << N(fromResources->GetLastXMLError());
  RCPtr<LControlFactory> fromFolder = LControlFactory::Create(u"Unnamed");
  ASSERT_EQ(fromFolder->LoadDescriptors(kFolder, 0x0409), S_OK) << N(fromFolder->GetLastXMLError());

  // The resource location stays "::" with no separator, while the folder location gains a trailing
  // backslash. In both cases a file path is simply location plus file name, as the next two checks
  // show.
  EXPECT_EQ(N(fromResources->GetLocation()), "::");
  EXPECT_EQ(fromFolder->GetLocation(), WideString(kFolder) + WideString(u"\\"));
  EXPECT_EQ(N(fromResources->FindVisualPart(u"frame")->image.file), "::Skin Image.png");
  EXPECT_EQ(fromFolder->FindVisualPart(u"frame")->image.file, WideString(kFolder) + WideString(u"\\Skin Image.png"));
  // Dump strips the differing prefixes, so everything else read from the two sources must match
  // character for character.
  std::string dump = Dump(*fromResources);
  EXPECT_EQ(dump, Dump(*fromFolder));
  // The resources hold two skins, and the first one is current after the load.
  EXPECT_EQ(fromResources->GetCurrentSkinIndex(), 0);
  EXPECT_EQ(fromResources->GetSkins().GetCount(), 2);
  // The UTF-16 document with its byte-order mark, characters beyond the basic plane included.
  WideString greeting;
  // This text comes from the UTF-16 string document with a byte-order mark. The emoji is a
  // surrogate pair, so a two-unit character must survive decoding as a single character.
  ASSERT_TRUE(fromResources->GetApplicationStringTable()->GetString(u"Greeting", greeting));
  EXPECT_EQ(greeting, WideString(u"Grüße – ☺ \U0001F600"));
}

// A missing resource is handled differently from a missing file, and string tables differently
// from skins.
TEST_F(SkinLoaderTest, MissingDocumentsFailTheSkinsButNotTheStrings) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
  // Neither string resource exists, yet the load succeeds: there is no framework table and the
  // string locale stays at 9.
  EXPECT_EQ(factory->LoadStringTables(u"::NO_STRINGS", u"::NO.FRAMEWORK strings", 0x0407), S_OK);
  EXPECT_FALSE(factory->GetFrameworkStringTable());
  EXPECT_EQ(factory->GetStringLocale(), 9);  // nothing was taken in any language
  // Skins fail with E_FAIL whether the missing document is a resource name or a file path.
  EXPECT_EQ(factory->LoadSkins(u"::NO_SKINS"), E_FAIL);
  EXPECT_EQ(factory->LoadSkins(u"C:\\Docs\\missing.xml"), E_FAIL);
  // An unreadable string-table file is the caller's error.
  EXPECT_THROW(factory->LoadStringTables(u"C:\\Docs\\missing.xml", u"::FRAMEWORK_STRINGS", 9), std::runtime_error);
  // A missing folder makes LoadDescriptors throw as well.
  EXPECT_THROW(factory->LoadDescriptors(u"C:\\No Such Folder", 9), std::runtime_error);
}

// An empty skin resource fails, while empty string-table resources load as an empty document.
TEST_F(SkinLoaderTest, AnEmptySkinResourceFailsAndAnEmptyBufferIsAnEmptyDocument) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
  EXPECT_EQ(factory->LoadSkins(u"::Empty.xml"), E_FAIL);
  EXPECT_EQ(factory->LoadStringTables(u"::EMPTY_XML", u"::EMPTY_XML", 9), S_OK);
  // A length of 0 never reads the bytes behind the pointer, however well formed they are.
  static const char document[] = "<Skins><Skin Name=\"x\"/></Skins>";
  // The pointer is given together with a length of 0. The parser reports "no element found" and
  // adds no skin, so only the length decides what is parsed.
  EXPECT_EQ(factory->ParseXML(reinterpret_cast<const BYTE*>(document), 0), E_FAIL);
  EXPECT_EQ(N(factory->GetLastXMLError()), "no element found");
  EXPECT_EQ(factory->GetSkins().GetCount(), 0);
}

// ---- string tables and their language ----

std::string StringsDocument(std::initializer_list<const char*> locales) {
  // Every locale's text is its own LCID, so the text that is read shows which locale was taken.
  // All locales sit in one String element, which makes the loader choose between them.
  std::string xml = "<Root><Application Name=\"TestApp\"/><StringTable ID=\"|TestApp\"><String ID=\"TEXT\">";
  for (const char* lcid : locales) xml += std::string("<Locale LCID=\"") + lcid + "\">" + lcid + "</Locale>";
  return xml + "</String></StringTable></Root>";
}

// For each row, a fresh factory loads that row's application document with a fixed framework
// document and checks three things: which locale's text the application table took, which text the
// framework table took, and the final string locale.
TEST_F(SkinLoaderTest, TheApplicationStringsChooseTheLanguageOfBoth) {
  // The framework document has English and German texts; the application document decides.
  // The text names the locale that was taken; the string locale is where the framework strings ended.
  struct Row {
    // The locale asked for in LoadStringTables.
    LONG lcid;
    // The LCIDs written into the application document.
    std::initializer_list<const char*> applicationLocales;
    const char* expectedText;
    const char* expectedFramework;
    // The string locale expected after the load. It is the level the application matched at, or 9
    // when the framework has no text at that exact level.
    LONG expectedLocale;
  } rows[] = {
      {0x0407, {"0x0009"}, "0x0009", "9", 9},            // 0x0407, then 0x07, then 9
      {0x0407, {"0x0007", "9"}, "0x0007", "0x0007", 7},  // the primary language, for both
      {0x0407, {"0x0407", "7"}, "0x0407", "9", 9},       // the framework falls back to English alone
      {0x0C04, {"0x7C04", "0x0004"}, "0x7C04", "9", 9},
      {0x1404, {"0x7C04"}, "0x7C04", "9", 9},
      {0x0804, {"0x7C04", "0x0004"}, "0x0004", "9", 9},
      {0x040C, {"9"}, "9", "9", 9},
      {0x040C, {"0x0409"}, "", "9", 9},  // no language matches: no text, English framework strings
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lcid);
    // A new factory per row, so no locale or table from an earlier row is kept.
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
    WideString app = Document("app.xml", StringsDocument(row.applicationLocales));
    WideString fw = Document("fw.xml", "<Root><StringTable ID=\"Framework\"><String ID=\"TEXT\">"
                                       "<Locale LCID=\"9\">9</Locale><Locale LCID=\"0x0007\">0x0007</Locale>"
                                       "</String></StringTable></Root>");
    // The same LCID is passed for both documents; the framework's choice depends only on where the
    // application matched.
    ASSERT_EQ(factory->LoadStringTables(app, fw, row.lcid), S_OK);
    EXPECT_EQ(factory->GetStringLocale(), row.expectedLocale);
    WideString text;
    // The result of GetString is not checked. The last row's expected "" relies on text staying
    // empty when no locale matched.
    factory->GetApplicationStringTable()->GetString(u"TEXT", text);
    EXPECT_EQ(N(text), row.expectedText);
    WideString frameworkText;
    factory->GetFrameworkStringTable()->GetString(u"TEXT", frameworkText);
    EXPECT_EQ(N(frameworkText), row.expectedFramework);
  }
}

// Covers entity references split across text pieces, the adding up of matching locales, and
// replacement for creation parameters.
TEST_F(SkinLoaderTest, TextArrivingInPiecesIsKeptWholeAndMatchingLocalesAdd) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
  // In B, locales 9 and 0x0009 both match 9 and their texts are joined into "one+two", while 8 is
  // skipped. In C, "0x00009" is read as 0 under the four-digit rule tested below, so it matches no
  // locale.
  WideString app = Document("app.xml",
                            "<Root><StringTable ID=\"T\">"
                            "<String ID=\"A\"><Locale LCID=\"9\">Tom &amp; Jerry &#x263A; &lt;end&gt;\nline two</Locale></String>"
                            "<String ID=\"B\"><Locale LCID=\"9\">one</Locale><Locale LCID=\"8\">eight</Locale>"
                            "<Locale LCID=\"0x0009\">+two</Locale></String>"
                            "<String ID=\"C\"><Locale LCID=\"0x00009\">read as 0</Locale></String>"
                            "</StringTable></Root>");
  // "::NONE" names no resource, so only the application document supplies tables.
  ASSERT_EQ(factory->LoadStringTables(app, u"::NONE", 9), S_OK);
  RCPtr<LStringTable> table = factory->GetStringTableById(u"T");
  ASSERT_TRUE(table);
  WideString text;
  ASSERT_TRUE(table->GetString(u"A", text));
  // The entities and the newline are decoded into one string, even though the parser delivers the
  // text in pieces around each entity.
  EXPECT_EQ(text, WideString(u"Tom & Jerry ☺ <end>\nline two"));
  ASSERT_TRUE(table->GetString(u"B", text));
  EXPECT_EQ(N(text), "one+two");
  // C has no matching locale, so the string is absent rather than empty.
  EXPECT_FALSE(table->GetString(u"C", text));

  // A creation parameter whose text comes in pieces keeps all of them; a repeated one replaces the first.
  RCPtr<LControlFactory> skins = LoadSkin(
      "<S><Skin Name=\"s\"><SubControl Class=\"C\" Name=\"n\"><CreateParamList>"
      "<CreateParam ID=\"URL\">http://a.invalid/?x=1&amp;y=2&#x41;</CreateParam>"
      "<CreateParam ID=\"Twice\">first</CreateParam><CreateParam ID=\"Twice\">sec&amp;ond</CreateParam>"
      "<CreateParam>no identifier</CreateParam>"
      "</CreateParamList></SubControl></Skin></S>");
  // A skin's first subcontrol carries the parameters from its CreateParamList.
  const LControlDescriptor& control = *skins->GetSkins()[0]->subControls[0];
  ASSERT_TRUE(control.properties);
  ASSERT_TRUE(control.properties->GetString(u"URL", text));
  // "&amp;" and "&#x41;" are decoded, and the pieces around them are joined.
  EXPECT_EQ(N(text), "http://a.invalid/?x=1&y=2A");
  ASSERT_TRUE(control.properties->GetString(u"Twice", text));
  EXPECT_EQ(N(text), "sec&ond");
  // Only URL and Twice are stored; the parameter without an ID attribute is dropped.
  EXPECT_EQ(control.properties->GetStrings().size(), 2u);

  // A list opened inside a parameter whose text goes on after it, then another list of the same control: the
  // text waiting for the lists they replaced is handed over before those lists go (the sanitizers catch a
  // write into a released list), and the control keeps its last list.
  std::ifstream nested(std::string(SKIN_FIXTURES) + "/ParameterListInsideAParameter.xml");
  std::stringstream document;
  document << nested.rdbuf();
  // This guards against a missing fixture file, which would otherwise load an empty document and
  // fail with a misleading message.
  ASSERT_FALSE(document.str().empty());
  // A load that wrote text into a released list would be caught by the sanitizer builds, not by
  // the checks below.
  RCPtr<LControlFactory> replaced = LoadSkin(document.str());
  const LControlDescriptor& last = *replaced->GetSkins()[0]->subControls[0];
  ASSERT_TRUE(last.properties);
  ASSERT_TRUE(last.properties->GetString(u"Q", text));
  EXPECT_EQ(N(text), "q");
  // Only the last list's single parameter remains; the replaced list's parameters are gone.
  EXPECT_EQ(last.properties->GetStrings().size(), 1u);
}

// Each row's target text grows by one piece per element, so heap use is checked against document
// size to catch copying the whole text for every piece added.
TEST_F(SkinLoaderTest, TextThatManyElementsAddToTakesMemoryInLineWithTheDocument) {
  // Each case's text grows by a 24-character piece per element, 4,000 times.
  constexpr int kPieces = 4000;
  // 24 characters per piece, so 4,000 pieces make a 96,000-character text.
  const std::string piece = "abcdefghijklmnopqrstuvwx";
  const auto repeat = [](int times, const std::string& part) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  const std::string locale = "<Locale LCID=\"9\">" + piece + "</Locale>";
  struct Row {
    const char* what;
    bool skin;
    std::string document;
    const char16_t* table;
    const char16_t* id;
  } rows[] = {
      {"one string, many locales", false,
       "<R><StringTable ID=\"T\"><String ID=\"S\">" + repeat(kPieces, locale) + "</String></StringTable></R>", u"T",
       u"S"},
      {"one string repeated", false,
       "<R><StringTable ID=\"T\">" + repeat(kPieces, "<String ID=\"S\">" + locale + "</String>") + "</StringTable></R>",
       u"T", u"S"},
      {"one table repeated", false,
       "<R>" + repeat(kPieces, "<StringTable ID=\"T\"><String ID=\"S\">" + locale + "</String></StringTable>") + "</R>",
       u"T", u"S"},
      // Two strings taking turns: each one's text is added to while the other's is.
      {"two strings in turn", false,
       "<R><StringTable ID=\"T\">" +
           repeat(kPieces / 2, "<String ID=\"S\">" + locale + "</String><String ID=\"U\">" + locale + "</String>") +
           "</StringTable></R>",
       u"T", u"U"},
      // A parameter's text in pieces between child elements.
      {"a parameter in pieces", true,
       "<S><Skin Name=\"s\"><SubControl Class=\"C\" Name=\"n\"><CreateParamList><CreateParam ID=\"P\">" +
           repeat(kPieces, piece + "<x/>") + "</CreateParam></CreateParamList></SubControl></Skin></S>",
       nullptr, u"P"},
  };
  // A fresh factory per row; each row rewrites many.xml.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
    const WideString path = Document("many.xml", row.document);
    // The counter starts after the document is written, so only the load's heap traffic is
    // measured.
    test::HeapCounter heap;
    if (row.skin) {
      ASSERT_EQ(factory->LoadSkins(path), S_OK);
    } else {
      ASSERT_EQ(factory->LoadStringTables(path, u"::NONE", 9), S_OK);
    }
    // The heap traffic of the load: the document read whole, a few hundred bytes per element for its name
    // and attributes (given back at once), and the gathered text a few times over; about 15 times the
    // document. Text copied whole for every piece added to it took 660 to 3,400 times.
    EXPECT_LT(heap.Bytes(), 64 * row.document.size());
    RCPtr<LStringTable> table =
        row.skin ? factory->GetSkins()[0]->subControls[0]->properties : factory->GetStringTableById(row.table);
    ASSERT_TRUE(table);
    WideString text;
    ASSERT_TRUE(table->GetString(row.id, text));
    // In "two strings in turn", U gets only every second piece: 2,000 × 24 = 48,000 characters.
    // Every other row expects 96,000.
    const int pieces = std::string(row.what) == "two strings in turn" ? kPieces / 2 : kPieces;
    EXPECT_EQ(text.GetLength(), pieces * static_cast<int>(piece.size()));
  }
}

// Each row is run in both byte orders, and the loader must tell them apart by the byte-order mark
// alone.
TEST_F(SkinLoaderTest, ALoneSurrogateInAUtf16DocumentBecomesAReplacementAndTheNextCharacterStays) {
  struct Row {
    const char* what;
    std::u16string text;
    std::u16string expected;
  } rows[] = {
      {"lone high", {u'a', 0xD800, u'b'}, {u'a', 0xFFFD, u'b'}},
      {"lone low", {u'a', 0xDC00, u'b'}, {u'a', 0xFFFD, u'b'}},
      {"high before a pair", u"\xD800\xD83D\xDE00", u"\xFFFD\xD83D\xDE00"},
      {"two highs", u"\xDBFF\xD800", u"\xFFFD\xFFFD"},
      {"high before the end tag", u"x\xD800", u"x\xFFFD"},
      {"a pair stays", u"\xD83D\xDE00!", u"\xD83D\xDE00!"},
  };
  for (const Row& row : rows) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (big ? ", big-endian" : ", little-endian"));
      // \xFEFF at the start is the byte-order mark, written with the chosen byte order like every
      // other unit.
      const std::u16string document = u"\xFEFF<R>\n<StringTable ID=\"T\"><String ID=\"S\"><Locale LCID=\"9\">" +
                                      row.text + u"</Locale></String></StringTable></R>";
      std::string bytes;
      for (const char16_t unit : document) {
        // For example, 0xD800 gives high 0xD8 and low 0x00, written as D8 00 in big-endian or 00
        // D8 in little-endian.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += big ? std::string{high, low} : std::string{low, high};
      }
      RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
      ASSERT_EQ(factory->LoadStringTables(Document("utf16.xml", bytes), u"::NONE", 9), S_OK);
      RCPtr<LStringTable> table = factory->GetStringTableById(u"T");
      // If the table is missing, the parser's error and its line are printed to explain the failed
      // load.
      ASSERT_TRUE(table) << N(factory->GetLastXMLError()) << " on line " << factory->GetLastXMLErrorLine();
      WideString text;
      ASSERT_TRUE(table->GetString(u"S", text));
      // "high before a pair" shows that only the lone unit is replaced, and the valid pair that
      // follows is kept whole.
      EXPECT_EQ(std::u16string(text.GetText()), row.expected);
    }
  }
}

// Tables are looked up by an owner's class name joined to a control name, as in the
// "ControlPanel.View.Device|labelVersion" id.
TEST_F(SkinLoaderTest, StringTablesAreFoundByOwnerClassAndControlName) {
  RCPtr<LControlFactory> factory = LControlFactory::Create(u"Unnamed");
  // The 0x0407 request still yields English texts (see below), since the application strings offer
  // no better match.
  ASSERT_EQ(factory->LoadStringTables(u"::APP_STRINGS", u"::FRAMEWORK_STRINGS", 0x0407), S_OK);
  // The factory was created as "Unnamed"; the documents' Application element renamed it.
  EXPECT_EQ(N(factory->GetApplicationName()), "TestApp");
  // Stand-alone descriptors with a class, a name and no parent, used only as owners for the
  // lookup.
  RCPtr<LControlDescriptor> device = LControlDescriptor::Create(u"ControlPanel.View.Device", u"device", nullptr);
  RCPtr<LControlDescriptor> other = LControlDescriptor::Create(u"ControlPanel.View.Other", u"other", nullptr);
  WideString label;
  ASSERT_TRUE(factory->GetStringTable(device.Get(), u"labelVersion"));
  factory->GetStringTable(device.Get(), u"labelVersion")->GetString(u"LABEL", label);
  EXPECT_EQ(N(label), "Driver version 1.0");
  // Same control name, different owner class: no table.
  EXPECT_FALSE(factory->GetStringTable(other.Get(), u"labelVersion"));
  // With a null owner, the application's name takes the owner's place in the table id.
  ASSERT_TRUE(factory->GetStringTable(nullptr, u"mainControl"));  // no owner: the application's name
  // Each call is a copy of its own.
  EXPECT_NE(factory->GetFrameworkStringTable().Get(), factory->GetFrameworkStringTable().Get());
  // English application strings only: the framework's German texts are not taken.
  WideString error;
  // The framework text is taken at the application's level, not from the framework's German texts.
  factory->GetFrameworkStringTable()->GetString(u"STARTUP_ERROR", error);
  EXPECT_EQ(N(error), "The program could not start & will close.");

  VL::Array<LStringTable::StringPair> items;
  // GetStringsWithPrefix collects the pairs whose ids start with "ITEM.". Their texts are compared
  // joined, in the order returned.
  factory->GetApplicationStringTable()->GetStringsWithPrefix(u"ITEM.", items);
  ASSERT_EQ(items.GetCount(), 3);
  EXPECT_EQ(N(items[0].second) + N(items[1].second) + N(items[2].second), "onetentwo");
}

// ---- attribute syntaxes ----

TEST(SkinAttributeTest, IntegersReadAtMostFourHexadecimalDigitsElseDecimal) {
  // Each row is parsed as attribute "V". For example, "0x00009" reads only the four digits "0000"
  // and gives 0. "0x12g4" stops at "g" and gives 0x12. "0X10" has no valid prefix, so it is read
  // as decimal and stops at "X", giving 0.
  struct Row {
    const char16_t* text;
    int32_t expected;
  } rows[] = {
      {u"0x0009", 9},      {u"9", 9},           {u"0x00009", 0},  // only 0x0000 is read
      {u"0x", 0},          {u"0x1F", 31},       {u"0xaBcD", 0xABCD},
      {u"0xFFFFFFFF", 0xFFFF}, {u"0x12g4", 0x12}, {u"0X10", 0},     // "0X" is no prefix: decimal 0
      {u"-5", -5},         {u" 12abc", 12},     {u"abc", 0},
      {u"99999999999", 2147483647},  // saturates
  };
  for (const Row& row : rows) {
    // XMLAttributes is built from id/value pairs, so one brace pair holds a single attribute.
    LControlFactory::XMLAttributes attributes{{u"V", row.text}};
    // The output is preset to -1, so an expected 0 proves it was actually written.
    int32_t value = -1;
    ASSERT_TRUE(LControlFactory::GetIntAttribute(attributes, u"V", value));
    EXPECT_EQ(value, row.expected) << N(row.text);
  }
  // A missing attribute returns false and leaves the output as it was.
  int32_t untouched = 77;
  EXPECT_FALSE(LControlFactory::GetIntAttribute({}, u"V", untouched));
  EXPECT_EQ(untouched, 77);
}

TEST(SkinAttributeTest, FlagsAreTrueOnlyForTrueAndRealsReadTheLeadingNumber) {
  // The value is preset to the opposite of the expected result, so each row proves that something
  // was written. Only the exact spelling "True" gives true.
  for (auto [text, expected] : {std::pair{u"True", true}, {u"true", false}, {u"TRUE", false}, {u"1", false}}) {
    bool value = !expected;
    ASSERT_TRUE(LControlFactory::GetBoolAttribute({{u"V", text}}, u"V", value));
    EXPECT_EQ(value, expected) << N(text);
  }
  // Floats are read from the leading number: "1.5px" gives 1.5, and "px" has none, giving 0.
  for (auto [text, expected] : {std::pair{u"0.01", 0.01f}, {u"1.5px", 1.5f}, {u"px", 0.0f}, {u"-2e1", -20.0f}}) {
    float value = -1;
    ASSERT_TRUE(LControlFactory::GetFloatAttribute({{u"V", text}}, u"V", value));
    EXPECT_FLOAT_EQ(value, expected) << N(text);
  }
  float huge = 0;
  // The value 1e300 does not fit a float. It is still accepted and stored as infinity.
  ASSERT_TRUE(LControlFactory::GetFloatAttribute({{u"V", u"1e300"}}, u"V", huge));
  EXPECT_TRUE(std::isinf(huge));
}

// ---- failures ----

TEST_F(SkinLoaderTest, FailuresKeepTheirTextAndLineAndWhatWasReadBefore) {
  RCPtr<LControlFactory> factory = LoadSkin(
      "<Root>\n<Colorizers><Colorizer Name=\"c\" ColorType=\"Solid\" Color=\"0xFF000000\"/></Colorizers>\n"
      "<Skin Name=\"s\">\n<SubControl Name=\"noClass\"/>\n</Skin></Root>",
      E_FAIL);
  // The whole message is compared verbatim, location text included, so any change to it breaks
  // this test.
  EXPECT_EQ(N(factory->GetLastXMLError()),
            "Runtime Error : Bad Subcontrol Element : VL::LControlFactory::XMLStartElement : ControlBase\\ControlFactory : "
            "Line 1084");
  EXPECT_EQ(factory->GetLastXMLErrorLine(), 4);
  // What was read before the error stays: one colorizer, one skin, and the current skin index
  // still 0.
  EXPECT_EQ(factory->GetColorizerCount(), 1u);
  EXPECT_EQ(factory->GetSkins().GetCount(), 1);
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);

  EXPECT_EQ(factory->LoadSkins(Document("bad.xml", "<Root>\n<Skin Name=\"a\">\n\n</Skins>\n</Root>")), E_FAIL);
  EXPECT_EQ(N(factory->GetLastXMLError()), "mismatched tag");
  EXPECT_EQ(factory->GetLastXMLErrorLine(), 4);
  // The document read before the error joined the stores.
  EXPECT_EQ(factory->GetSkins().GetCount(), 2);

  // A string table's syntax error is not reported, and the texts before it stay.
  WideString app = Document("app.xml", "<R><StringTable ID=\"T\"><String ID=\"A\"><Locale LCID=\"9\">a</Locale></String>\n<oops");
  // A syntax error in a string-table document still returns S_OK, and table T with its text stays.
  EXPECT_EQ(factory->LoadStringTables(app, u"::NONE", 9), S_OK);
  EXPECT_TRUE(factory->GetStringTableById(u"T"));
}

// ---- the control trees ----

// Every walk over a control tree recurses once per level: a skin nested past 64 levels is refused where
// the 65th opens, and releasing what was read stays shallow.
TEST_F(SkinLoaderTest, SubControlsNestAtMost64Deep) {
  // Each opening tag ends with a newline, so the nth SubControl opens on line n. This makes the
  // error line equal the refused depth.
  auto nested = [](int depth) {
    std::string xml = "<Root><Skin Name=\"s\">";
    for (int i = 0; i < depth; ++i) xml += "<SubControl Class=\"Framework.Panel\" Name=\"p\">\n";
    for (int i = 0; i < depth; ++i) xml += "</SubControl>";
    return xml + "</Skin></Root>";
  };
  RCPtr<LControlFactory> deepest = LoadSkin(nested(64));
  const VL::LControlDescriptor* level = deepest->GetSkins()[0].Get();
  int depth = 0;
  // Follows the single-child chain from the skin down and counts one level per step.
  for (; level->subControls.GetCount() == 1; level = level->subControls[0].Get()) ++depth;
  EXPECT_EQ(depth, 64);

  // 100,000 levels test both the refusal where the 65th opens and a release of the 64 stored
  // levels that does not recurse too deeply.
  RCPtr<LControlFactory> tooDeep = LoadSkin(nested(100000), E_FAIL);
  EXPECT_EQ(N(tooDeep->GetLastXMLError()),
            "Runtime Error : SubControl Nested Too Deep : VL::LControlFactory::XMLStartElement : "
            "ControlBase\\ControlFactory : Line 1084");
  EXPECT_EQ(tooDeep->GetLastXMLErrorLine(), 65);
}


TEST_F(SkinLoaderTest, TopLevelControlsKeepDocumentOrderAndDeeperOnesFollowLayoutOrder) {
  // The fixture's resources loaded with 0x0409.
  RCPtr<LControlFactory> factory = FromResources(0x0409);
  const LControlDescriptor& root = *factory->GetSkins()[0];
  EXPECT_EQ(N(root.className), "Application");
  // The skin's root descriptor is named after the application, "TestApp", taken from the
  // documents.
  EXPECT_EQ(N(root.name), "TestApp");  // the application name the documents gave
  // The root has no layout and no parent; its direct children point back to it.
  EXPECT_FALSE(root.layout);
  EXPECT_EQ(root.parent, nullptr);
  std::vector<std::string> top;
  for (int i = 0; i < root.subControls.GetCount(); ++i) top.push_back(N(root.subControls[i]->name));
  // The skin's direct children keep document order even though their layout orders are 5, 1 and 0.
  EXPECT_EQ(top, (std::vector<std::string>{"mainControl", "contextMenu", "toolTip"}));  // orders 5, 1, 0
  const LControlDescriptor& main = *root.subControls[0];
  EXPECT_EQ(main.parent, &root);
  std::vector<std::string> inner;
  for (int i = 0; i < main.subControls.GetCount(); ++i) inner.push_back(N(main.subControls[i]->name));
  // One level down, children are sorted by layout order, and the hex value "0x3" counts as 3.
  EXPECT_EQ(inner, (std::vector<std::string>{"first", "second", "third"}));  // orders 1, 2, 0x3
  EXPECT_EQ(main.subControls[0]->parent, &main);
}

TEST_F(SkinLoaderTest, SubControlAttributesFillTheLayoutAndThePendingFont) {
  RCPtr<LControlFactory> factory = FromResources(9);
  const LControlDescriptor& main = *factory->GetSkins()[0]->subControls[0];
  const VL::LLayoutDescriptor& layout = *main.layout;
  // A direct child of a skin stays visible and out of the tab order.
  EXPECT_TRUE(layout.visible);
  EXPECT_EQ(layout.tabStop, 0);
  EXPECT_EQ(layout.xPlacement.reference, VL::kPlaceToParent);
  EXPECT_EQ(layout.yPlacement.reference, VL::kPlaceToControl);
  EXPECT_EQ(N(layout.yPlacement.referenceName), "labelTitle");
  EXPECT_EQ(layout.xSize.reference, VL::kSizeToClient);
  EXPECT_EQ(layout.ySize.reference, VL::kSizeToSelf);
  EXPECT_EQ(layout.xSize.absolute, 324);
  EXPECT_EQ(layout.ySize.absolute, 200);
  EXPECT_FALSE(layout.xMaximum.relativeToControl);
  EXPECT_TRUE(layout.yMinimum.relativeToControl);
  EXPECT_EQ(N(layout.yMinimum.referenceName), "panelBottom");
  EXPECT_EQ(layout.textOverflowX, VL::kOverflowWrap);
  // The same value "Wrap" sets the horizontal overflow, but vertically it is not accepted and
  // clipping remains.
  EXPECT_EQ(layout.textOverflowY, VL::kOverflowClip);  // "Wrap" is not a vertical overflow
  // The font the SubControl asked for reaches its Skin, through the substitution of its FontLocale.
  ASSERT_TRUE(main.skin);
  // The SubControl's font request is stored in its skin after the FontLocale substitution for
  // string locale 9.
  EXPECT_EQ(N(main.skin->fontName), "DejaVu Sans");
  EXPECT_FLOAT_EQ(main.skin->fontSize, 1.5f);
  EXPECT_TRUE(main.skin->fontSizeIsRelative);
  EXPECT_EQ(main.skin->fontStyle, -1);

  const LControlDescriptor& third = *main.subControls[2];
  // Below the first level, the visible and tabStop attributes are read from the document.
  EXPECT_FALSE(third.layout->visible);  // deeper down the flags count
  EXPECT_EQ(third.layout->tabStop, 2);
  EXPECT_FALSE(third.layout->clipToParent);  // "true" is not "True"
  // The skin exists, but a look list name that no list matches leaves its lookList empty.
  EXPECT_FALSE(third.skin->lookList);        // an unknown look list
  const LControlDescriptor& first = *main.subControls[0];
  // This control defines no skin at all, so its skin is empty.
  EXPECT_FALSE(first.skin);
  const LControlDescriptor& second = *main.subControls[1];
  EXPECT_FLOAT_EQ(second.layout->xPlacement.anchor, 0.5f);
  EXPECT_TRUE(second.layout->xPlacement.docked);
  // A negative absolute offset is kept as -7.
  EXPECT_EQ(second.layout->xPlacement.absolute, -7);

  // The skin's own font comes from the Skin element.
  const VL::LSkinDescriptor& rootSkin = *factory->GetSkins()[0]->skin;
  EXPECT_EQ(N(rootSkin.fontName), "Arial");
  EXPECT_FLOAT_EQ(rootSkin.fontSize, 9);
  EXPECT_EQ(rootSkin.fontStyle, 0);
}

TEST_F(SkinLoaderTest, AFontSubstitutionNeedsItsLocaleAndRenamesTheCurrentSkin) {
  // There are three substitutions for "Tahoma": one before any FontLocale, one under 0x0407 and
  // one under 9. Only one whose FontLocale equals the string locale applies.
  const std::string skin =
      "<S><Skin Name=\"s\" FontName=\"Tahoma\"><FontXLat Name=\"Tahoma\" XLat=\"Before\"/>"
      "<FontLocale LCID=\"0x0407\"/><FontXLat Name=\"Tahoma\" XLat=\"German\"/>"
      "<FontLocale LCID=\"9\"/><FontXLat Name=\"Tahoma\" XLat=\"English\"/></Skin></S>";
  RCPtr<LControlFactory> factory = LControlFactory::Create(u"TestApp");
  // With no string documents the locale ends at 9, so only the substitution under FontLocale 9
  // matches.
  ASSERT_EQ(factory->LoadStringTables(u"::NONE", u"::NONE", 0x0409), S_OK);  // ends in English
  ASSERT_EQ(factory->LoadSkins(Document("font.xml", skin)), S_OK);
  // The current skin's font name is replaced by the matching substitution's XLat; the first and
  // the 0x0407 entries are ignored.
  EXPECT_EQ(N(factory->GetSkins()[0]->skin->fontName), "English");
}

// ---- the skin model ----

TEST_F(SkinLoaderTest, ColorizersAreGradientsOnlyWithAllFiveGradientAttributes) {
  // The three colorizers come from the fixture resources.
  RCPtr<LControlFactory> factory = FromResources(9);
  EXPECT_EQ(factory->GetColorizerCount(), 3u);
  RCPtr<VL::LColorizer> grey = factory->FindColorizer(u"grey");
  EXPECT_EQ(grey->type, VL::LColorizer::kSolid);
  // "grey" is defined twice, and the first definition's colour is kept.
  EXPECT_EQ(grey->color.ToARGB(), 0xFF808080u);  // the first definition stays
  // A solid colorizer leaves endColor at 0.
  EXPECT_EQ(grey->endColor.ToARGB(), 0u);
  RCPtr<VL::LColorizer> ramp = factory->FindColorizer(u"ramp");
  // "ramp" has all five gradient attributes, so it is a linear gradient with its end values set.
  EXPECT_EQ(ramp->type, VL::LColorizer::kLinearGradient);
  EXPECT_EQ(ramp->endColor.ToARGB(), 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(ramp->endY, 0.5f);
  RCPtr<VL::LColorizer> half = factory->FindColorizer(u"halfRamp");
  // "halfRamp" lacks one of the five, so it stays solid with endColor 0.
  EXPECT_EQ(half->type, VL::LColorizer::kSolid);
  EXPECT_EQ(half->endColor.ToARGB(), 0u);
  // Attributes read before the missing one keep their values, while endX after it stays 0.
  EXPECT_FLOAT_EQ(half->startY, 0.75f);  // read before the missing one
  EXPECT_EQ(half->endX, 0);
}

TEST_F(SkinLoaderTest, PartsNeedAnImageOrAColorizerAndTheFirstDefinitionStays) {
  RCPtr<LControlFactory> factory = FromResources(9);
  // Only three of the fixture's parts are stored: a repeated "fill" keeps its first definition and
  // "noImageY" is refused.
  EXPECT_EQ(factory->GetVisualPartCount(), 3u);
  RCPtr<VL::LVisualPartDescriptor> frame = factory->FindVisualPart(u"frame");
  EXPECT_EQ(frame->resizeType, VL::LVisualPartDescriptor::kTile);
  EXPECT_EQ(frame->image.x, 4);
  EXPECT_EQ(frame->image.y, 8);
  EXPECT_EQ(frame->image.width, 20);
  EXPECT_EQ(frame->image.height, 10);
  // The colorizer alpha modifier is read from the attribute; "fill" below gets 1.0.
  EXPECT_FLOAT_EQ(frame->colorizerAlphaMod, 0.01f);
  // The mask file is resolved against the location like the image, giving "::mask.png" for a
  // resource load.
  EXPECT_EQ(N(frame->mask.file), "::mask.png");
  EXPECT_EQ(frame->mask.y, 2);
  RCPtr<VL::LVisualPartDescriptor> fill = factory->FindVisualPart(u"fill");
  // The part holds the very colorizer object stored under "grey", not a copy.
  EXPECT_EQ(fill->colorizer.Get(), factory->FindColorizer(u"grey").Get());
  EXPECT_FLOAT_EQ(fill->colorizerAlphaMod, 1.0f);
  EXPECT_EQ(fill->width, 1);  // not the second "fill"
  // A part without a usable image and without a colorizer is not stored.
  EXPECT_FALSE(factory->FindVisualPart(u"noImageY"));
  RCPtr<VL::LVisualPartDescriptor> colourOnly = factory->FindVisualPart(u"noImageYButColour");
  ASSERT_TRUE(colourOnly);
  EXPECT_TRUE(colourOnly->image.file.IsEmpty());
  // The colorizer-only part keeps an empty image file and takes kCenter as its resize type.
  EXPECT_EQ(colourOnly->resizeType, VL::LVisualPartDescriptor::kCenter);
}

TEST_F(SkinLoaderTest, LooksDockTheirPartsAndLookListsPlaceLooksByIndex) {
  RCPtr<LControlFactory> factory = FromResources(9);
  // There are two looks, "normal" and "pressed".
  EXPECT_EQ(factory->GetLookCount(), 2u);
  RCPtr<VL::LLookDescriptor> normal = factory->FindLook(u"normal");
  ASSERT_TRUE(normal->clientPart);
  const VL::LDockingRecord& client = normal->clientPart->docking;
  // The client part's docking is 15, and its offsets are read from the look.
  EXPECT_EQ(client.docking, 15);
  // Three offsets are checked by one sum, weighting top by 10 and right by 100.
  EXPECT_EQ(client.left + client.top * 10 + client.right * 100, 432);
  EXPECT_EQ(client.bottom, 16);
  // Non-client parts naming an unknown visual part are skipped, not stored as empty.
  ASSERT_EQ(normal->nonClientParts.GetCount(), 2);  // the unknown part is left out
  const VL::LDockingRecord& frame = normal->nonClientParts[0]->docking;
  // Docking flags combine as a bit mask: the frame docks left and bottom.
  EXPECT_EQ(frame.docking, VL::LDockingRecord::kLeft | VL::LDockingRecord::kBottom);
  EXPECT_FALSE(frame.hasFixedWidth);
  EXPECT_TRUE(frame.hasFixedHeight);
  EXPECT_EQ(frame.height, 5);
  const VL::LDockingRecord& fill = normal->nonClientParts[1]->docking;
  EXPECT_EQ(fill.docking, 0);
  EXPECT_TRUE(fill.hasFixedWidth);
  ASSERT_TRUE(normal->hasTextProperties);
  // The text properties hold absolute and relative right edges side by side.
  EXPECT_EQ(normal->textProperties.rightAbs, -2);
  EXPECT_FLOAT_EQ(normal->textProperties.rightRel, 0.9f);
  EXPECT_EQ(normal->textForegroundPart.Get(), factory->FindVisualPart(u"fill").Get());
  // A client part lacking an offset is ignored.
  EXPECT_FALSE(factory->FindLook(u"pressed")->clientPart);

  // Look lists whose indexes exceed the state bound are refused whole; "pastTheBound" uses 1025.
  EXPECT_EQ(factory->GetLookListCount(), 1u);  // "huge" and "pastTheBound" (1025) are beyond any state index
  RCPtr<VL::LLookList> button = factory->FindLookList(u"button");
  // The list is sized by its highest index, and the count of 3 comes from the first "button"
  // definition.
  ASSERT_EQ(button->GetCount(), 3);  // the first definition
  EXPECT_EQ((*button)[0].Get(), normal.Get());
  // Index 1 was never given a look, so its slot is empty.
  EXPECT_FALSE((*button)[1]);
  EXPECT_EQ((*button)[2].Get(), factory->FindLook(u"pressed").Get());
  // The main control's skin holds the stored list object itself.
  EXPECT_EQ(factory->GetSkins()[0]->subControls[0]->skin->lookList.Get(), button.Get());
}

TEST_F(SkinLoaderTest, TheRootElementIsSkippedWhateverItsName) {
  // The outer Skin is the root element and is not read as a skin; the inner one is. The
  // Application element renames the application.
  RCPtr<LControlFactory> factory = LoadSkin("<Skin Name=\"root\"><Skin Name=\"real\"/><Application Name=\"Renamed\"/></Skin>");
  ASSERT_EQ(factory->GetSkins().GetCount(), 1);
  EXPECT_EQ(N(factory->GetSkins()[0]->skin->name), "real");
  EXPECT_EQ(N(factory->GetApplicationName()), "Renamed");
  // Controls outside every skin are left out; a second skin document adds to the first.
  EXPECT_EQ(factory->LoadSkins(Document("more.xml", "<R><SubControl Class=\"C\" Name=\"n\"/><Skin Name=\"two\"/></R>")), S_OK);
  ASSERT_EQ(factory->GetSkins().GetCount(), 2);
  EXPECT_EQ(factory->GetSkins()[0]->subControls.GetCount(), 0);
  // The second skin's root descriptor takes the application name "Renamed", not its own Name
  // attribute.
  EXPECT_EQ(N(factory->GetSkins()[1]->name), "Renamed");
  // Loading more skins leaves the current skin index at 0.
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 0);
}

}  // namespace
