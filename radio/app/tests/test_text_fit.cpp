// Every text the radio's screens can show against the field that shows it: the fixed texts
// of the four languages, the frequency texts of every channel of every band in every
// region, the programme-type names of both tables and 8-character station names. A text
// fits when the face the screens draw with measures it no wider than its field (the ellipsis
// fields cut it otherwise, the button captions are clipped at the button's edge); a caption
// given per language keeps a margin inside its button besides, where it would fill it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CRadioMan.h"
#include "FreqMem.h"
#include "FreqText.h"
#include "Gui_NumberPad.h"
#include "Gui_Radio_Screen.h"
#include "Gui_Rds_Setup.h"
#include "PtyNames.h"
#include "RadioTexts.h"
#include "ce/gdi.h"
#include "ce/text.h"
#include "skinkit/BrowserWnd.h"

namespace {

// Station names as broadcasts send them: 8 characters, capitals and digits mostly.
constexpr const char16_t* kStationNames[] = {
    u"GOLD1043", u"RADIO 21", u"BAYERN 3", u"ANTENNE1", u"HITRADIO", u"MDR JUMP",
    u"WDR 2   ", u"KISS FM ", u"OE3     ", u"ROCK 104", u"NRJ 98.2", u"BBC R4  ",
    u"SWR1 BW ", u"NDR 2   ", u"KLASSIK ", u"Q104.3FM", u"RADIO 1",  u"TRAFFIC",
    u"CITY FM",  u"NEWS 24",  u"LOCAL",    u"WEAK FM",
};

// The box a text has to fit, reduced to what measuring needs. The name goes into the report and is
// also the key by which IsCut finds a text again.
struct Field {
    std::string name;  // screen/field
    int width;
    int height;  // cell height, as the descriptors give it
    bool bold;
};

// For a plain text field the descriptor's width is the whole room; nothing is taken off for
// margins.
Field TextField(const std::string& name, const T_BROWSER_TEXT& t) {
    return {name, t.nCX, t.nHeight, t.bBold != 0};
}

// Works out the room a button's caption has, using the first of the caption's height and bold
// entries.
Field CaptionField(const std::string& name, const T_BROWSER_INFO& in, int i) {
    const T_BROWSER_CAPTION& c = in.caption[i];
    // A right edge of 0 stands for the button's own right edge. With nLeft 10, nRight 0 and a
    // button 133 wide, the caption has 123 to fill; with nRight 100 it has 90.
    const int right = c.nRight > 0 ? c.nRight : in.button[i].nCX;
    return {name, right - c.nLeft, c.nHeight[0], c.bBold[0] != 0};
}

// A caption given per language keeps its margin from each side of its button.
Field LanguageCaptionField(const std::string& name, const T_BROWSER_INFO& in, int i) {
    Field f = CaptionField(name, in, i);
    // The margin comes off twice, once for each side, so a caption that only just fits the button
    // is still reported.
    f.width -= 2 * kLanguageCaptionMargin;
    return f;
}

std::string Utf8(std::u16string_view s) {
    return ce::to_utf8(s);
}

// Measures texts in one face, as the screens' fonts do, and keeps those that do not fit.
class FitWalk {
public:
    // The walk owns one memory DC and every font it creates, and frees both in its destructor.
    explicit FitWalk(const char16_t* face) : m_face(face), m_dc(CreateCompatibleDC(nullptr)) {}
    ~FitWalk() {
        for (auto& [key, font] : m_fonts) DeleteObject(font);
        DeleteDC(m_dc);
    }
    // Copying is ruled out because two walks would delete the same DC and fonts.
    FitWalk(const FitWalk&) = delete;
    FitWalk& operator=(const FitWalk&) = delete;

    // Returns the width of the text in this walk's face. Only the height and weight of the field
    // are used, so the result does not depend on how wide the field is.
    int Width(const Field& f, std::u16string_view text) {
        // A new key gives a null handle, which is the sign to create the font. The walk measures
        // many thousands of texts in few sizes, so each height and weight pair is created once and
        // kept.
        HFONT& font = m_fonts[{f.height, f.bold}];
        if (!font) {
            LOGFONTW lf{};
            // A positive lfHeight asks GDI for a cell height, which is what the descriptors give;
            // a negative one would mean character height and change the widths.
            lf.lfHeight = f.height;
            lf.lfWeight = f.bold ? FW_BOLD : FW_NORMAL;
            lf.lfCharSet = DEFAULT_CHARSET;
            lf.lfQuality = CLEARTYPE_QUALITY;
            // The terminator is not copied: the zeroed LOGFONTW supplies it, so a face name must
            // stay shorter than LF_FACESIZE.
            std::memcpy(lf.lfFaceName, m_face.c_str(), m_face.size() * sizeof(WCHAR));
            font = CreateFontIndirectW(&lf);
        }
        HGDIOBJ old = SelectObject(m_dc, font);
        SIZE size{};
        GetTextExtentPoint32W(m_dc, text.data(), static_cast<int>(text.size()), &size);
        // The old font goes back into the DC after each measurement, because a font that is still
        // selected cannot properly be deleted by the destructor.
        SelectObject(m_dc, old);
        return size.cx;
    }

    // A null text counts as empty, and CheckText passes over empty texts, so a missing text is not
    // reported as cut.
    void Check(const Field& f, const WCHAR* text) { CheckText(f, text ? text : u""); }
    void Check(const Field& f, const std::u16string& text) { CheckText(f, text); }
    void Check(const Field& f, const CString& text) { CheckText(f, static_cast<LPCWSTR>(text)); }

    const std::vector<std::string>& Cuts() const { return m_cuts; }
    bool IsCut(const std::string& field, std::u16string_view text) const {
        // The prefix runs to the closing quote and colon, so asking for "101.7" does not match a
        // line about "101.70". The measured numbers are left out, so callers need not know them.
        const std::string prefix = field + " \"" + Utf8(text) + "\":";
        for (const std::string& c : m_cuts)
            if (c.rfind(prefix, 0) == 0) return true;
        return false;
    }

private:
    // Records a text that is wider than its field; a text exactly as wide as the field still fits.
    void CheckText(const Field& f, std::u16string_view text) {
        if (text.empty()) return;
        const int w = Width(f, text);
        if (w <= f.width) return;
        std::ostringstream line;
        line << f.name << " \"" << Utf8(text) << "\": " << w << " > " << f.width;
        // The same text comes round again for other customers, languages and regions. The set
        // keeps the report to one line for each distinct finding, and the vector keeps the order
        // in which they were found.
        if (m_seen.insert(line.str()).second) m_cuts.push_back(line.str());
    }

    std::u16string m_face;
    HDC m_dc;
    std::map<std::pair<int, bool>, HFONT> m_fonts;
    std::vector<std::string> m_cuts;
    std::set<std::string> m_seen;
};

// The limits and step of one band in one region, in the units the frequency memory uses.
struct Band {
    DWORD band, min, max, step;
};

// Every band of every region with its limits and step, as the frequency memory sets them.
std::vector<Band> BandsOfEveryRegion() {
    std::vector<Band> out;
    for (DWORD region = 0; region < REGION_COUNT; ++region) {
        // A fresh memory for each region keeps the band choice and settings of one region out of
        // the next.
        CFreqMem mem;
        mem.SetRegion(region, 0);
        for (DWORD band = 0; band < BAND_COUNT; ++band) {
            mem.SetBand(band);
            out.push_back({band, mem.GetCurMin(), mem.GetCurMax(), mem.GetCurStep()});
        }
    }
    return out;
}

// Calls f with each band and each of its frequencies, both limits included when the step lands on
// them: a band from 8750 to 8760 with step 5 gives 8750, 8755 and 8760.
template <typename F>
void EveryChannel(const std::vector<Band>& bands, F&& f) {
    for (const Band& b : bands) {
        // A step of 0 would never reach the upper limit and the loop would not end.
        if (b.step == 0 || b.max < b.min) continue;
        for (DWORD freq = b.min; freq <= b.max; freq += b.step) f(b, freq);
    }
}

// Lays the main screen out anew for each customer and language, since both can change the fields,
// and then measures against that layout every text the fields can get.
void WalkMainScreen(FitWalk& walk, const std::vector<Band>& bands) {
    const std::string s = "main/";
    for (DWORD customer : {DWORD{0}, CUSTOMER_4, CUSTOMER_30}) {
        for (int lang = 0; lang < RADIO_LANG_COUNT; ++lang) {
            T_BROWSER_INFO in{};
            T_RADIO_SCREEN_SETUP setup;
            setup.dwCustomer = customer;
            // RDS is switched on so that the layout is the one whose station name, programme type
            // and traffic fields are measured below.
            setup.bRdsOn = TRUE;
            FillRadioScreenInfo(in, nullptr, setup, lang);
            const T_BROWSER_TEXT* t = in.text;
            walk.Check(TextField(s + "frequency", t[RST_FREQ]), u"");
            // Every channel is measured, not just the limits, because digits can differ in width
            // and the longest number need not be the widest.
            EveryChannel(bands, [&](const Band& b, DWORD f) {
                walk.Check(TextField(s + "frequency", t[RST_FREQ]),
                           FreqMainText(b.band, b.step, f));
                walk.Check(CaptionField(s + "preset", in, RSB_PRESET_1),
                           FreqPresetText(b.band, b.step, f));
                // Bracketed frequencies are measured for FM bands only.
                if (IsFmBand(b.band))
                    walk.Check(TextField(s + "bracketed frequency", t[RST_AF_FREQ]),
                               FreqAfText(b.step, f));
            });
            walk.Check(TextField(s + "status", t[RST_STATUS]), RadioText(RTX_STEREO, lang));
            // Three kinds of run times three seek modes give nine status texts in each language,
            // besides the stereo text above.
            for (DWORD running : {RADIO_RUN_SEEK, RADIO_RUN_SCAN, RADIO_RUN_AUTOSTORE}) {
                for (DWORD mode : {SEEK_MODE_NORMAL, SEEK_MODE_TP, SEEK_MODE_PTY})
                    walk.Check(TextField(s + "status", t[RST_STATUS]),
                               CRadioMan::StatusText(running, mode, static_cast<DWORD>(lang)));
            }
            for (const char16_t* name : kStationNames) {
                // A station name has two places to fit: the large name field and the caption of a
                // preset button, which is much smaller.
                walk.Check(TextField(s + "station name", t[RST_PS]), name);
                walk.Check(CaptionField(s + "preset", in, RSB_PRESET_1), name);
            }
            walk.Check(TextField(s + "EON", t[RST_EON]), RadioText(RTX_EON, lang));
            walk.Check(TextField(s + "TP/TA", t[RST_TP_TA]), u"TP");
            walk.Check(TextField(s + "TP/TA", t[RST_TP_TA]), u"TA");
            // The two programme-type tables are walked by the flag that selects them. Code 0 is
            // left out here, and the list rows further down start from 1 as well.
            for (bool rbds : {false, true}) {
                for (unsigned code = 1; code <= 31; ++code) {
                    std::string_view name = datacast::PtyName(rbds, code);
                    walk.Check(TextField(s + "programme type", t[RST_PTY]),
                               ce::from_utf8(std::string(name)));
                }
            }
            walk.Check(TextField(s + "NO TP", t[RST_NO_TP]), RadioText(RTX_NO_TP, lang));
            walk.Check(TextField(s + "not found", t[RST_NOT_FOUND]),
                       RadioText(RTX_NOT_FOUND, lang));
            walk.Check(TextField(s + "list title", t[RST_PTY_SEARCH]),
                       RadioText(RTX_PTY_SEARCH, lang));
            for (int page = 1; page <= 6; ++page)
                walk.Check(TextField(s + "list page", t[RST_PAGE]),
                           ce::from_utf8(std::to_string(page) + "/6"));
            // BSM and SCAN are held to the narrower width with margins, while PTY and the band
            // names below may use the whole caption.
            walk.Check(LanguageCaptionField(s + "BSM", in, RSB_BSM), RadioText(RTX_BSM, lang));
            walk.Check(LanguageCaptionField(s + "SCAN", in, RSB_SCAN), RadioText(RTX_SCAN, lang));
            walk.Check(CaptionField(s + "PTY", in, RSB_PTY_LIST), RadioText(RTX_PTY, lang));
            for (DWORD band = 0; band < BAND_COUNT; ++band)
                walk.Check(CaptionField(s + "band", in, RSB_BAND), RadioBandName(band, customer));
            const T_BROWSER_LIST& l = in.list;
            // A list row is no text descriptor, so its field is built by hand from the list's text
            // edges and the height of its first style.
            const Field row{s + "list row", l.nTextRight - l.nTextLeft, l.style[0].nHeight, false};
            for (int code = 1; code <= PTY_NAME_COUNT; ++code) walk.Check(row, RadioPtyName(code));
        }
    }
}

void WalkRdsSetup(FitWalk& walk) {
    const std::string s = "rds setup/";
    // The layout is filled once, outside the language loop, because this screen's fill takes no
    // language.
    T_BROWSER_INFO in{};
    FillRdsSetupInfo(in, nullptr);
    const T_BROWSER_TEXT* t = in.text;
    // The order must follow the RSS_ switch numbers, as the loop below picks a label by switch
    // number minus one.
    const RADIO_TEXT labels[] = {RTX_AF, RTX_REG, RTX_TA, RTX_EON, RTX_TEXT, RTX_NEWS};
    for (int lang = 0; lang < RADIO_LANG_COUNT; ++lang) {
        walk.Check(TextField(s + "title", t[0]), RadioText(RTX_RDS_SETUP, lang));
        for (int sw = RSS_AF; sw <= RSS_NEWS; ++sw) {
            // Labels and states alternate after the title: switch 1 has its label at 1 and its
            // state at 2, switch 6 at 11 and 12. That is why the remaining texts begin at 13.
            walk.Check(TextField(s + "switch", t[2 * sw - 1]), RadioText(labels[sw - 1], lang));
            walk.Check(TextField(s + "switch state", t[2 * sw]), RadioText(RTX_ON, lang));
            walk.Check(TextField(s + "switch state", t[2 * sw]), RadioText(RTX_OFF, lang));
        }
        walk.Check(TextField(s + "mode", t[13]), RadioText(RTX_MODE, lang));
        walk.Check(TextField(s + "warn", t[14]), RadioText(RTX_WARN, lang));
        walk.Check(TextField(s + "auto seek", t[15]), RadioText(RTX_AUTO_SEEK, lang));
        walk.Check(TextField(s + "TA volume", t[16]), RadioText(RTX_TA_VOLUME, lang));
    }
    // Volume numbers are the same in every language, so they are measured once, with the maximum
    // included.
    for (int v = 0; v <= RDS_SETUP_MAX_VOLUME; ++v)
        walk.Check(CaptionField(s + "volume", in, RSS_VOL_VALUE), ce::from_utf8(std::to_string(v)));
}

void WalkNumberPad(FitWalk& walk, const std::vector<Band>& bands) {
    const std::string s = "number pad/";
    for (int lang = 0; lang < RADIO_LANG_COUNT; ++lang) {
        T_BROWSER_INFO in{};
        FillNumberPadInfo(in, nullptr, RADIO_CAPTION, lang);
        walk.Check(LanguageCaptionField(s + "Enter", in, NPB_ENTER), RadioText(RTX_ENTER, lang));
        walk.Check(LanguageCaptionField(s + "Delete", in, NPB_DELETE), RadioText(RTX_DELETE, lang));
        // The entry texts take no language, so the long walk over all channels is done for the
        // first one only.
        if (lang != 0) continue;
        const Field window = CaptionField(s + "entry", in, NPB_WINDOW);
        EveryChannel(bands, [&](const Band& b, DWORD f) {
            walk.Check(window, NumberPadFullText(b.band, b.step, f));
        });
        for (const Band& b : bands) {
            // Covers a half-typed entry at each length. The value grows by an 8 each time round: 0
            // with no digits, then 8, 88 and so on up to 88888 with five.
            DWORD entry = 0;
            for (DWORD digits = 0; digits <= 5; ++digits) {
                walk.Check(window, NumberPadEntryText(b.band, b.step, entry, digits));
                entry = entry * 10 + 8;
            }
        }
    }
}

// Both tests go through this one walk, so the wide-face test vouches for the same checks that the
// real face has to pass.
void WalkEverything(FitWalk& walk) {
    const std::vector<Band> bands = BandsOfEveryRegion();
    WalkMainScreen(walk, bands);
    WalkRdsSetup(walk);
    WalkNumberPad(walk, bands);
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

constexpr const char16_t* kOldFace = u"DejaVu Sans";

// The widths behind the face's choice, for the record: the old face, the face in use.
void PrintKeyWidths() {
    struct Sample {
        const char* field;
        const char16_t* text;
        int width, height;
        bool bold;
    };
    const Sample samples[] = {
        {"frequency", u"101.70", 200, 70, false},
        {"bracketed frequency", u"(101.70)", 80, 24, false},
        {"station name", u"GOLD1043", 280, 60, false},
        {"station name, half layout", u"GOLD1043", 200, 45, false},
        {"preset", u"GOLD1043", 133, 30, false},
        {"list title", u"PTY SEARCH", 200, 30, true},
        {"list title as laid out", u"PTY SEARCH", 152, 30, true},
    };
    FitWalk oldFace(kOldFace), newFace(SKINKIT_DEFAULT_FACE);
    std::ostringstream table;
    table << "field                       text        height  field  " << Utf8(kOldFace) << "  "
          << Utf8(SKINKIT_DEFAULT_FACE) << "\n";
    for (const Sample& s : samples) {
        // The sample's width is only for the table; Width reads the height and the weight.
        const Field f{s.field, s.width, s.height, s.bold};
        char line[160];
        std::snprintf(line, sizeof line, "%-27s %-11s %3d%s  %5d  %11d  %6d\n", s.field,
                      Utf8(s.text).c_str(), s.height, s.bold ? "b" : " ", s.width,
                      oldFace.Width(f, s.text), newFace.Width(f, s.text));
        table << line;
    }
    std::printf("%s", table.str().c_str());
}

TEST(TextFit, EveryTextOfTheRadioFitsItsFieldInEveryLanguageBandAndRegion) {
    FitWalk walk(SKINKIT_DEFAULT_FACE);
    WalkEverything(walk);
    // The cuts are gathered over the whole walk and reported together, so one run shows every text
    // that needs attention.
    EXPECT_TRUE(walk.Cuts().empty()) << walk.Cuts().size() << " texts are cut:\n"
                                     << Joined(walk.Cuts());
    PrintKeyWidths();
}

// The walk finds what a wider face cuts: DejaVu Sans, which stood in for Tahoma before.
TEST(TextFit, TheWalkReportsTheTextsAWiderFaceCuts) {
    FitWalk walk(kOldFace);
    WalkEverything(walk);
    // Field names and texts must match the walk's letter for letter. If a field is renamed there,
    // these expectations fail although the text is still cut.
    EXPECT_TRUE(walk.IsCut("main/frequency", u"101.70")) << Joined(walk.Cuts());
    EXPECT_TRUE(walk.IsCut("main/station name", u"GOLD1043")) << Joined(walk.Cuts());
    EXPECT_TRUE(walk.IsCut("rds setup/switch state", u"Выкл")) << Joined(walk.Cuts());
    EXPECT_TRUE(walk.IsCut("main/SCAN", u"Escanear")) << Joined(walk.Cuts());
}

}  // namespace
