/*
 * Checks the resources inside the built setup program: compressed payloads, string tables in two
 * languages, icons, bitmaps, manifest and version block. The fixture maps the program as data
 * once, and the tests share that module handle and path. Raw and TableEntry read the stored bytes
 * for one language, while other tests go through the system's own loaders to show that Windows can
 * use the same resources. The environment names the program and the payload inputs, so both must
 * be set before the run.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <algorithm>
#include <cstring>
#include <set>
#include "build_settings.h"
#include "resource_ids.h"
#include "test_support.h"

namespace {

// 0x0400 is the neutral primary language with the default sublanguage, not US English; 0x0409,
// which the payloads carry, is US English. Searching for the English texts under 0x0409 would name
// a different resource.
const LANGID English = 0x0400, Czech = 0x0405, Payloads = 0x0409;

// One string id with its text in both languages. Widen turns the UTF-8 into UTF-16 before the
// comparison, so a line break or a space that differs is a failure.
struct TableText {
    unsigned id;
    const char* english;  // UTF-8, exactly as the table must hold it
    const char* czech;
};

// A string added to blocks 1 to 5 of the program must be added here as well, or
// IdsOutsideTheTableHaveNoText fails on its id. Ids 16 and 17 are left out because only their
// shape is checked, further down.
const TableText tableTexts[] = {
    {1, "Continue",
     "Pokračovat"},
    {2, "Back",
     "Zpět"},
    {3, "Close",
     "Zavřít"},
    {4, "Decline",
     "Odmítnout"},
    {5, "Accept",
     "Přijmout"},
    {6, "Install",
     "Instalovat"},
    {7, "Please wait...",
     "Vyčkejte..."},
    {8, "Finish",
     "Dokončit"},
    {18, "The Quillet Compact Installer is now ready to install Veridane Screensaver.\n\nClick \"Install\" to proceed...",
     "Quillet Compact Installer je nyní připraven k instalaci spořiče obrazovky Veridane.\nKlepnutím na tlačítko \"Instalovat\" spustíte instalační proces."},
    {19, "The Quillet Compact Installer is now installing required program files and configuring your system...",
     "Quillet Compact Installer nyní instaluje produktem vyžadované soubory a připravuje váš operační systém..."},
    {20, "The installation succeeded.\n\nYou should be able to use Veridane Screensaver just like other screensavers.\n\n\nClick \"Finish\" to close this installer.",
     "Instalace byla dokončena úspěšně.\n\nSpořič obrazovky Veridane je nyní dostupný mezi ostatními spořiči obrazovky, nebo z nabídky Start.\n\n\nKlepnutím na tlačítko \"Dokončit\" uzavřete tento instalátor."},
    {21, "The installation process has failed.\n\nYou have probably insufficient access rights to install this software.\n\n\nClick \"Finish\" to close this installer.",
     "Instalaci se nepodařilo dokončit.\n\nPravděpodobně nemáte dostatečné oprávnění instalovat software na váš počítač.\n\n\nKlepnutím na tlačítko \"Dokončit\" uzavřete tento instalátor."},
    {22, "The installation process has failed.\n\nThere is not enough free space to install this software. Free about 2MB more and try again.\n\n\nClick \"Finish\" to close this installer.",
     "Instalaci se nepodařilo dokončit.\n\nK dispozici není dostatek volného místa na disku. Uvolněte přibližně 2MB a poté spusťte instalaci znova.\n\n\nKlepnutím na tlačítko \"Dokončit\" uzavřete tento instalátor."},
    {23, "The installation process has failed.\n\nThe installation package is probably corrupted or there is not enough memory to install this software.\n\n\nClick \"Finish\" to close this installer.",
     "Instalaci se nepodařilo dokončit.\n\nInstalační balíček může být poškozen nebo není k dispozici dostatek paměti pro nainstalování programu.\n\n\nKlepnutím na tlačítko \"Dokončit\" uzavřete tento instalátor."},
    {32, "Veridane Screensaver",
     "Spustit spořič Veridane"},
    {33, "Immediately starts the screensaver",
     "Spustí spořič"},
    {34, "Open the configuration dialog",
     "Otevřít dialog nastavení spořiče"},
    {35, "Opens the setup dialog where you can modify the screensaver appearance",
     "Otevře možnosti nastavení spořiče"},
    {36, "Uninstall the screensaver",
     "Odinstalovat"},
    {37, "This will remove the screensaver from your computer",
     "Odinstaluje spořič z počítače"},
    {48, "About the screensaver",
     "O tomto spořiči"},
    {49, "Freeware license",
     "Freeware licence"},
    {50, "About to install",
     "Instalace"},
    {51, "Installing...",
     "Probíhá instalace..."},
    {52, "Finished",
     "Dokončeno"},
    {53, "Installation failed",
     "Problém při instalaci"},
    {64, "Press",
     "Stisknout"},
    {70, "Veridane Screensaver is being installed or removed on this computer. Once that has ended, start this "
         "installation again if you still need it.",
     "Spořič obrazovky Veridane se na tomto počítači právě instaluje nebo odstraňuje. Až to skončí, spusťte tuto "
     "instalaci znovu, pokud ji ještě potřebujete."},
    {71, "setup.exe [/S | /SILENT] [/LOG | /LOG=<file>]\n\n/S, /VERYSILENT, /quiet, /qn: install showing nothing\n/SILENT, /passive, /qb: show the progress and the result only, no questions\n/LOG: a log in %TEMP%; /LOG=<file>: a log in that new file\n/NORESTART, /SUPPRESSMSGBOXES: accepted (setup.exe never restarts Windows)\n/?, /h, /help: this text\n\nExit codes:\n0: installed\n3010: installed; a file is replaced at the next restart of Windows\n1602: closed before installing\n1618: an installation or removal is running\n5: no access rights\n112: not enough free space\n1392: the installation package is damaged\n8: not enough memory\n87: an argument not understood\n110: the log could not be made",
     "setup.exe [/S | /SILENT] [/LOG | /LOG=<soubor>]\n\n/S, /VERYSILENT, /quiet, /qn: nainstalovat a nic nezobrazit\n/SILENT, /passive, /qb: zobrazit jen průběh a výsledek, bez dotazů\n/LOG: záznam v %TEMP%; /LOG=<soubor>: záznam v tomto novém souboru\n/NORESTART, /SUPPRESSMSGBOXES: přijaty (setup.exe Windows nikdy nerestartuje)\n/?, /h, /help: tento text\n\nNávratové kódy:\n0: nainstalováno\n3010: nainstalováno; soubor bude nahrazen při příštím spuštění Windows\n1602: zavřeno před instalací\n1618: probíhá instalace nebo odstranění\n5: chybí přístupová práva\n112: nedostatek volného místa\n8: nedostatek paměti\n1392: instalační balíček je poškozen\n87: nesrozumitelný argument\n110: záznam nešlo vytvořit"},
    {72, "Not understood: ",
     "Nesrozumitelný argument: "},
    {73, "The log could not be made, so nothing has been installed. Error ",
     "Záznam nešlo vytvořit, proto nebylo nic nainstalováno. Chyba "},
};

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD lang, LONG_PTR set) {
    ((std::set<LANGID>*)set)->insert(lang);
    // TRUE keeps the enumeration going; FALSE would stop it after the first language.
    return TRUE;
}

class SetupResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path = WindowsPath(Env("QCI_SETUP_EXE"));
        // Mapped as data, so none of the program's code runs and its resources can be read even if
        // it was built for another processor than the test.
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    // A failed load is reported here, for each test and with the path, before a test can use the
    // null handle.
    void SetUp() override { ASSERT_NE(module, nullptr) << path; }

    // Copies a resource out of the module. A missing one gives an empty vector, which callers must
    // check before they read. The pointer from LockResource belongs to the module and is not
    // freed.
    static std::vector<unsigned char> Raw(LPCSTR type, LPCSTR name, LANGID lang) {
        HRSRC r = FindResourceExA(module, type, name, lang);
        if (!r) return {};
        auto* p = (const unsigned char*)LockResource(LoadResource(module, r));
        return std::vector<unsigned char>(p, p + SizeofResource(module, r));
    }

    // Entry id of a string-table block, as stored: no conversion to any code page.
    static bool TableEntry(unsigned id, LANGID lang, std::wstring* out) {
        // Strings are stored in blocks of 16, and the blocks are numbered from 1: id 53 is in
        // block 53 / 16 + 1 = 4, at place 53 % 16 = 5.
        std::vector<unsigned char> block = Raw(RT_STRING, MAKEINTRESOURCEA(id / 16 + 1), lang);
        if (block.empty()) return false;
        const WCHAR* p = (const WCHAR*)block.data();
        // Each entry is a length in WCHARs followed by that many characters, with no terminator.
        // An unused place is a single zero, so the same step skips it: for id 53 it passes over 48
        // to 52.
        for (unsigned i = 0; i < id % 16; ++i) p += 1 + *p;
        // A zero length marks an unused place, so an empty text counts as missing and out is left
        // alone.
        if (*p == 0) return false;
        out->assign(p + 1, *p);
        return true;
    }

    // Gives the exact set of languages a resource is stored under, so the tests notice one too
    // many as well as one missing. It is empty if the resource does not exist.
    static std::set<LANGID> Languages(LPCSTR type, LPCSTR name) {
        std::set<LANGID> found;
        EnumResourceLanguagesA(module, type, name, CollectLanguage, (LONG_PTR)&found);
        return found;
    }

    static std::string path;
    static HMODULE module;
};
std::string SetupResources::path;
HMODULE SetupResources::module;

TEST_F(SetupResources, PayloadsAreZlibStreamsOfTheInputs) {
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Languages("DATA", MAKEINTRESOURCEA(id)), std::set<LANGID>{Payloads});
        std::vector<unsigned char> stream = Raw("DATA", MAKEINTRESOURCEA(id), Payloads);
        // The least a zlib stream can frame: two bytes of header and four of checksum. It also
        // makes the two reads below valid.
        ASSERT_GE(stream.size(), 6u);
        // 0x78 stands for deflate with a 32 KB window, and 0xDA in the second byte marks the
        // highest compression level.
        EXPECT_EQ(stream[0], 0x78);
        EXPECT_EQ(stream[1], 0xDA);
        std::vector<unsigned char> input;
        ASSERT_TRUE(FileBytes(WindowsPath(Env(("QCI_PAYLOAD" + std::to_string(id)).c_str())), &input));
        // Also a limit: a payload that inflates to more than 2 MB makes uncompress return
        // Z_BUF_ERROR and fails the test.
        std::vector<unsigned char> out(2097152);
        // Goes in as the room available and comes back as the number of bytes written, which the
        // resize below relies on.
        uLongf length = out.size();
        // Z_OK also means that the stream was complete and its checksum matched.
        ASSERT_EQ(uncompress(out.data(), &length, stream.data(), stream.size()), Z_OK);
        out.resize(length);
        EXPECT_TRUE(out == input) << "payload " << id << " does not inflate to its input";
    }
    // FindResourceA takes the name before the type, the reverse of FindResourceExA in Raw. A
    // fourth payload would need the loop above extended.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(4), "DATA"), nullptr);
}

TEST_F(SetupResources, StringTablesHoldEveryTextInBothLanguages) {
    for (const TableText& t : tableTexts) {
        SCOPED_TRACE(t.id);
        std::wstring en, cs;
        ASSERT_TRUE(TableEntry(t.id, English, &en));
        ASSERT_TRUE(TableEntry(t.id, Czech, &cs));
        // Compared inside EXPECT_TRUE so that a failure prints the stored text through Narrow
        // rather than as wide characters.
        EXPECT_TRUE(en == Widen(t.english)) << Narrow(en);
        EXPECT_TRUE(cs == Widen(t.czech)) << Narrow(cs);
    }
    // Blocks 1 to 5 hold ids 0 to 79. Each must exist in exactly the two languages, so a block
    // added for a third one fails here.
    for (unsigned block = 1; block <= 5; ++block) {
        SCOPED_TRACE(block);
        EXPECT_EQ(Languages(RT_STRING, MAKEINTRESOURCEA(block)), (std::set<LANGID>{English, Czech}));
    }
    // Block 6 would hold ids 80 to 95.
    EXPECT_EQ(FindResourceA(module, MAKEINTRESOURCEA(6), RT_STRING), nullptr);
}

// The contact comes from a build setting and is stored under the neutral language alone. Its block
// must not be one of those shared with the translated texts, since they are required to exist in
// Czech too.
TEST_F(SetupResources, ContactIsAStringOfItsOwnForEveryLanguage) {
    std::wstring contact;
    ASSERT_TRUE(TableEntry(PRODUCT_CONTACT_ID, English, &contact));
    EXPECT_TRUE(contact == Widen(QCI_PRODUCT_CONTACT)) << Narrow(contact);
    EXPECT_EQ(Languages(RT_STRING, MAKEINTRESOURCEA(PRODUCT_CONTACT_ID / 16 + 1)), std::set<LANGID>{English});
}

TEST_F(SetupResources, IdsOutsideTheTableHaveNoText) {
    // 16 and 17 do exist, but AboutAndLicenceTextsKeepTheirShape looks after them, so they are
    // excused here by hand.
    std::set<unsigned> listed = {16, 17};
    for (const TableText& t : tableTexts) listed.insert(t.id);
    // 80 ends the range where block 5 ends. Unused places within a block are covered too, such as
    // id 0 or 9 in block 1.
    for (unsigned id = 0; id < 80; ++id) {
        if (listed.count(id)) continue;
        SCOPED_TRACE(id);
        std::wstring text;
        EXPECT_FALSE(TableEntry(id, English, &text));
        EXPECT_FALSE(TableEntry(id, Czech, &text));
    }
}

TEST_F(SetupResources, AboutAndLicenceTextsKeepTheirShape) {
    // What must hold for the long texts whose full wording is not repeated here. paragraphs is
    // compared both ways, so false demands that there be no empty line; firstSentenceAlone set to
    // false demands nothing.
    struct Shape {
        unsigned id;
        LANGID lang;
        const char* lastLine;  // UTF-8; null: not fixed
        bool paragraphs;       // has an empty line
        bool firstSentenceAlone;
    } shapes[] = {
        {16, English, "Click \"Continue\"...", true, true},
        {16, Czech, "Pokračujte klepnutím na tlačítko \"Pokračovat\"", true, false},
        {17, English, nullptr, true, true},
        {17, Czech, nullptr, false, false},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(testing::Message() << s.id << " in " << std::hex << s.lang);
        std::wstring text;
        ASSERT_TRUE(TableEntry(s.id, s.lang, &text));
        EXPECT_EQ(text.find(L'\r'), std::wstring::npos);
        EXPECT_NE(text.find(L"Veridane"), std::wstring::npos);
        EXPECT_EQ(text.find(L"\n\n") != std::wstring::npos, s.paragraphs);
        if (s.lastLine) {
            std::wstring last = Widen(s.lastLine);
            // One character more than the last line, so that the line break looked up before it
            // lies within the text.
            ASSERT_GE(text.size(), last.size() + 1);
            EXPECT_TRUE(text.compare(text.size() - last.size(), last.size(), last) == 0);
            EXPECT_EQ(text[text.size() - last.size() - 1], L'\n');
        }
        if (s.firstSentenceAlone) {
            size_t end = text.find(L". ") == std::wstring::npos ? text.find(L'.') : std::min(text.find(L". "), text.find(L'.'));
            EXPECT_EQ(text[end + 1], L'\n') << "the first sentence ends its line";
        }
    }
}

TEST_F(SetupResources, LoadStringWReadsTheTable) {
    WCHAR buf[64];
    int n = LoadStringW(module, 53, buf, 64);
    std::wstring text(buf, n);
    // LoadStringW chooses the language by the user's settings, so either text is right, depending
    // on the machine.
    EXPECT_TRUE(text == L"Installation failed" || text == Widen("Problém při instalaci")) << Narrow(text);
    // Id 9 lies in a block that exists but has no text there, and the loader reports that as
    // length 0.
    EXPECT_EQ(LoadStringW(module, 9, buf, 64), 0);
}

// An icon image's size and bits per pixel, from its bitmap header or, for a PNG,
// its IHDR chunk (big-endian; colour type 6 is red, green, blue and alpha).
struct ImageFormat {
    int width, height, bits;
    bool png;
};
// Reads up to the size of a BITMAPINFOHEADER without knowing the length, so the caller must make
// sure the image has that many bytes.
ImageFormat FormatOf(const BYTE* image) {
    static const BYTE signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // In a PNG the width is at offset 16, the height at 20, the bits per channel at 24 and the
    // colour type at 25. Eight bits in four channels give 32; for another colour type bits is 0,
    // which matches no expected entry.
    auto big = [&](int at) { return image[at] << 24 | image[at + 1] << 16 | image[at + 2] << 8 | image[at + 3]; };
    if (!memcmp(image, signature, sizeof signature) && !memcmp(image + 12, "IHDR", 4))
        return {big(16), big(20), image[25] == 6 ? image[24] * 4 : 0, true};
    auto* bih = (const BITMAPINFOHEADER*)image;
    // An icon's header counts both images in its height, so a 32 by 32 icon says 64.
    return {bih->biWidth, bih->biHeight / 2, bih->biBitCount, false};  // the colour image above its mask
}

TEST_F(SetupResources, IconGroupAHasTheFourImages) {
#pragma pack(push, 2)
    // Packed to two bytes, an entry takes 14 bytes as it does in the resource. With default
    // alignment it would take 16, and every entry after the first would be read from the wrong
    // place.
    struct GroupEntry { BYTE width, height, colours, reserved; WORD planes, bits; DWORD bytes; WORD id; };
    struct GroupHeader { WORD reserved, type, count; };
#pragma pack(pop)
    HRSRC r = FindResourceA(module, "A", RT_GROUP_ICON);
    ASSERT_NE(r, nullptr);
    auto* header = (const GroupHeader*)LockResource(LoadResource(module, r));
    // Type 1 is an icon group; 2 would be cursors.
    ASSERT_EQ(header->type, 1);
    ASSERT_EQ(header->count, 4);
    // The entries follow the six-byte header directly, and the count checked above makes the four
    // reads valid.
    auto* entries = (const GroupEntry*)(header + 1);
    // In the order they are stored: moving an image within the group fails the test even if the
    // set stays the same.
    struct { int size, bits; } expected[] = {{32, 8}, {48, 32}, {32, 32}, {16, 32}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].width, expected[i].size);
        EXPECT_EQ(entries[i].height, expected[i].size);
        EXPECT_EQ(entries[i].bits, expected[i].bits);
        // The group only describes its images; each one is an RT_ICON resource of its own, found
        // by the id in the entry.
        HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(entries[i].id), RT_ICON);
        ASSERT_NE(image, nullptr);
        ASSERT_GE(SizeofResource(module, image), sizeof(BITMAPINFOHEADER));
        ImageFormat format = FormatOf((const BYTE*)LockResource(LoadResource(module, image)));
        EXPECT_EQ(format.width, expected[i].size);
        EXPECT_EQ(format.height, expected[i].size);
        EXPECT_EQ(format.bits, expected[i].bits);
        // The 32-bit images are PNGs; the 256-colour one stays a bitmap, as loaders before PNG read it.
        EXPECT_EQ(format.png, expected[i].bits == 32);
    }
    // Up to here the stored bytes were read; now the system's loader must accept the icon at each
    // of these sizes.
    for (int size : {16, 32, 48}) {
        HICON icon = (HICON)LoadImageA(module, "A", IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        ICONINFO info;
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bm;
        // An icon without a colour bitmap has only the mask, whose width serves as well.
        GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, size);
        // GetIconInfo hands out copies of both bitmaps, which the caller has to delete apart from
        // the icon.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

// The 256-colour image holds only the colours it uses: the loader must take the
// palette's length from biClrUsed, or every pixel comes out of the wrong bytes.
TEST_F(SetupResources, The256ColourIconReadsItsShortPalette) {
    HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(1), RT_ICON);
    ASSERT_NE(r, nullptr);
    auto* image = (BYTE*)LockResource(LoadResource(module, r));
    auto* bih = (const BITMAPINFOHEADER*)image;
    ASSERT_EQ(bih->biBitCount, 8);
    // A mask row has one bit for each pixel: 32 pixels make 4 bytes, already a multiple of four,
    // so there is no padding.
    const int size = 32, maskStride = 4;
    ASSERT_GT(bih->biClrUsed, 0u);
    ASSERT_LT(bih->biClrUsed, 256u);
    auto* palette = (const RGBQUAD*)(image + bih->biSize);
    // The pixels start right after the colours in use, not after 256 of them. Counting from a full
    // palette would shift each index read here.
    const BYTE* pixels = (const BYTE*)(palette + bih->biClrUsed);
    const BYTE* mask = pixels + size * size;
    // Header, palette, 32 * 32 indices and 32 * 4 mask bytes must fill the resource exactly. With
    // a 40-byte header and 16 colours, say, that is 40 + 64 + 1024 + 128 = 1256.
    ASSERT_EQ(SizeofResource(module, r), (DWORD)(mask + size * maskStride - image));

    // 0x00030000 is the icon format version the function requires, and TRUE asks for an icon
    // rather than a cursor.
    HICON icon = CreateIconFromResourceEx(image, SizeofResource(module, r), TRUE, 0x00030000, size, size, 0);
    ASSERT_NE(icon, nullptr);
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    ASSERT_NE(info.hbmColor, nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), size, size, 1, 32, BI_RGB};  // bottom-up, as the image's rows
    DWORD loaded[size * size];
    HDC screen = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, size, loaded, &bi, DIB_RGB_COLORS), size);
    ReleaseDC(nullptr, screen);
    int wrong = 0;
    for (int i = 0; i < size * size; ++i) {
        // A set bit means transparent, and the colour under it does not count. Pixel 33 is row 1,
        // column 1: byte 1 * 4 + 0 = 4, bit 0x80 >> 1 = 0x40.
        if (mask[i / size * maskStride + i % size / 8] & (0x80 >> i % 8)) continue;  // transparent
        const RGBQUAD& c = palette[pixels[i]];
        // Only the low 24 bits are compared, as 0x00RRGGBB; the top byte carries no palette
        // colour. Mismatches are counted, so one failure tells how much of the image is wrong.
        wrong += (loaded[i] & 0xFFFFFF) != (DWORD)(c.rgbRed << 16 | c.rgbGreen << 8 | c.rgbBlue);
    }
    EXPECT_EQ(wrong, 0);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

TEST_F(SetupResources, BitmapsAreRle8WithAPalette) {
    // The sizes are fixed in pixels, and the page bitmap, 102, is examined again by the next test
    // with the same 500 by 215.
    struct { int id, width, height; } bitmaps[] = {{101, 500, 45}, {102, 500, 215}};
    for (auto& b : bitmaps) {
        SCOPED_TRACE(b.id);
        HRSRC r = FindResourceA(module, MAKEINTRESOURCEA(b.id), RT_BITMAP);
        ASSERT_NE(r, nullptr);
        auto* bih = (const BITMAPINFOHEADER*)LockResource(LoadResource(module, r));
        EXPECT_EQ(bih->biWidth, b.width);
        EXPECT_EQ(bih->biHeight, b.height);
        EXPECT_EQ(bih->biBitCount, 8);
        EXPECT_EQ(bih->biCompression, (DWORD)BI_RLE8);
        EXPECT_LE(bih->biClrUsed, 256u) << "a palette of the colours used, 0 meaning all 256";
        // The checks above read only the header. Loading the bitmap makes the system take the
        // whole resource, and the size is then asked of the result.
        HBITMAP loaded = (HBITMAP)LoadImageA(module, MAKEINTRESOURCEA(b.id), IMAGE_BITMAP, 0, 0, 0);
        ASSERT_NE(loaded, nullptr);
        BITMAP bm;
        GetObjectA(loaded, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, b.width);
        EXPECT_EQ(bm.bmHeight, b.height);
        DeleteObject(loaded);
    }
}

TEST_F(SetupResources, PageBitmapIsDarkWithTheGreenBand) {
    // LR_CREATEDIBSECTION keeps the bitmap's own colours. Otherwise they could be mapped to those
    // of the display, and the exact comparison with the green would depend on the screen.
    HBITMAP page = (HBITMAP)LoadImageA(module, MAKEINTRESOURCEA(102), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    ASSERT_NE(page, nullptr);
    const int w = 500, h = 215;
    std::vector<DWORD> px(w * h);
    // The negative height asks for rows from the top down, so that px[y * w + x] is the pixel at
    // x, y as seen on screen.
    BITMAPINFOHEADER bih = {sizeof bih, w, -h, 1, 32, BI_RGB};
    HDC dc = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(dc, page, 0, h, px.data(), (BITMAPINFO*)&bih, DIB_RGB_COLORS), h);
    ReleaseDC(nullptr, dc);
    DeleteObject(page);
    const DWORD green = 0x008400;  // RGB(0, 132, 0) as 0x00RRGGBB
    // The band fills the lowest 45 rows, 170 to 214, and its even rows must be green from edge to
    // edge. FAIL leaves the test at the first wrong pixel instead of reporting thousands.
    for (int y = 170; y < h; y += 2)
        for (int x = 0; x < w; ++x)
            if ((px[y * w + x] & 0xFFFFFF) != green) FAIL() << "band pixel (" << x << ", " << y << ")";
    long long bright = 0;
    for (int y = 0; y < 170; ++y)
        for (int x = 0; x < w; ++x) {
            DWORD p = px[y * w + x];
            // The brightest channel counts, so that a strong single colour is not averaged away:
            // the band's green would count as 132, not 44.
            bright += std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
        }
    // The mean over 170 * 500 = 85000 pixels is rounded down, so the sum must stay below 24 *
    // 85000 = 2040000.
    EXPECT_LT(bright / (170 * w), 24) << "the text area stays near-black";
    int greenOdd = 0;
    // Row 171 is the sample for the odd rows: none of its pixels may have the green of the lines
    // around it.
    for (int x = 0; x < w; ++x) greenOdd += (px[171 * w + x] & 0xFFFFFF) == green;
    EXPECT_EQ(greenOdd, 0) << "odd band rows are not the green line";
}

// Common controls 6; administrator rights asked for, so that Windows neither guesses from the
// file name nor silently virtualizes the writes to the system directory and HKLM; Vista to 11.
TEST_F(SetupResources, Manifest) {
    // The 0 is the neutral language, so the search is not tied to English or Czech.
    std::vector<unsigned char> raw = Raw(RT_MANIFEST, MAKEINTRESOURCEA(1), 0);
    ASSERT_FALSE(raw.empty());
    std::string xml(raw.begin(), raw.end());
    // Each part is looked for as plain text. Changing the quotes, the spacing or the order of
    // attributes in the manifest fails here even where the XML would mean the same.
    for (const char* part : {"name=\"VDN_Installer\"", "version=\"1.0.0.0\"", "processorArchitecture=\"x86\"",
                             "type=\"win32\"", "<description>VDN Installer</description>",
                             "name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
                             "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
                             "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
                             "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
                             "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">",
                             "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(xml.find(part), std::string::npos) << part;
}

TEST_F(SetupResources, VersionBlock) {
    DWORD ignored;
    // Read from the file by its path rather than from the mapped module. A size of 0 means there
    // is no version block.
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed;
    UINT len;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", (void**)&fixed, &len));
    // Each half holds two 16-bit numbers, so 0x00010000 and 105 together are 1.0.0.105. These
    // fixed numbers are separate from the version strings below, which say 1.0 and 0.79.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 105u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 105u);
    EXPECT_EQ(fixed->dwFileType, (DWORD)VFT_APP);
    WORD* translation;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", (void**)&translation, &len));
    // Four bytes are one pair of language and code page, so a second translation would fail here.
    // The pointers from VerQueryValue lead into block, which must outlive them.
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 0x04E4);
    struct { const char* name; const char* value; } strings[] = {
        {"FileVersion", "1.0"},
        {"FileDescription", "Quillet Compact Installer package"},
        {"InternalName", "QCI hardwired"},
        {"OriginalFilename", "setup.exe"},
        {"ProductName", "Quillet Compact Installer"},
        {"ProductVersion", "0.79"},
        {"CompanyName", QCI_COMPANY_NAME},
        {"LegalTrademarks", QCI_LEGAL_TRADEMARKS},
        {"LegalCopyright", QCI_LEGAL_COPYRIGHT},
    };
    // The values are UTF-8 settings; the block holds them as UTF-16, exactly.
    for (auto& s : strings) {
        WCHAR* value;
        // The key repeats the pair checked above in hexadecimal: language 0409, code page 04E4,
        // which is 1252. If the translation changes, this path must change with it.
        std::wstring key = L"\\StringFileInfo\\040904E4\\" + Widen(s.name);
        ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), (void**)&value, &len)) << s.name;
        EXPECT_TRUE(std::wstring(value) == Widen(s.value)) << s.name << ": " << Narrow(value);
    }
}

}  // namespace
