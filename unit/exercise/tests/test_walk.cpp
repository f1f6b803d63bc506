// The walk without a unit: a seed and a step give the same step again, the choice keeps to
// what the view allows, and the tables of expected log lines and growth trends.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Walk.h"

namespace exercise {
namespace {

View radio_view() {
    View v;
    v.top = "ZAL_RADIO";
    v.controls = {{"BUTTON", "FM", 10, 400, 110, 440}, {"STATIC", "", 300, 100, 500, 200}};
    v.apps = {"radio", "music"};
    v.tools = {"tapcheck"};
    v.storages_in = 1u << 2;
    v.phone_linked = true;
    return v;
}

TEST(ExerciseWalk, TheSameSeedAndStepGiveTheSameStepWhateverCameBefore) {
    const View v = radio_view();
    for (unsigned step = 1; step < 200; ++step) {
        const Step a = choose(42, step, v), b = choose(42, step, v);
        EXPECT_EQ(a.describe(), b.describe()) << "step " << step;
    }
    // Another seed walks another way.
    unsigned same = 0;
    for (unsigned step = 1; step < 200; ++step)
        same += choose(42, step, v).describe() == choose(43, step, v).describe();
    EXPECT_LT(same, 100u);
}

TEST(ExerciseWalk, EachStepKeepsToWhatTheViewAllows) {
    struct Case {
        const char* name;
        void (*change)(View&);
        bool (*allowed)(const Step&, const View&);
    };
    const Case cases[] = {
        {"a tap lands inside a control of the top window", [](View&) {},
         [](const Step& s, const View& v) {
             if (s.kind != Kind::Tap) return true;
             return std::any_of(v.controls.begin(), v.controls.end(), [&](const Control& c) {
                 return s.x >= c.left && s.x < c.right && s.y >= c.top && s.y < c.bottom;
             });
         }},
        {"no tap without controls", [](View& v) { v.controls.clear(); },
         [](const Step& s, const View&) { return s.kind != Kind::Tap; }},
        {"only the applications given are shown", [](View&) {},
         [](const Step& s, const View& v) {
             return s.kind != Kind::ShowApp ||
                    std::find(v.apps.begin(), v.apps.end(), s.target) != v.apps.end();
         }},
        {"no hang-up without a call, no second call", [](View&) {},
         [](const Step& s, const View&) { return s.kind != Kind::RemoteHangup; }},
        {"a call runs: the remote may end it, no other comes", [](View& v) { v.call = true; },
         [](const Step& s, const View&) { return s.kind != Kind::Call; }},
        {"no call comes while the phone has no link", [](View& v) { v.phone_linked = false; },
         [](const Step& s, const View&) { return s.kind != Kind::Call; }},
        {"a storage in is never put in again", [](View&) {},
         [](const Step& s, const View&) {
             return s.kind != Kind::StorageInsert || s.target != "2";
         }},
        {"without tools and restarts no tool and no ignition",
         [](View& v) {
             v.tools.clear();
             v.restarts = false;
         },
         [](const Step& s, const View&) {
             return s.kind != Kind::Tool && s.kind != Kind::Ignition;
         }},
    };
    for (const Case& c : cases) {
        View v = radio_view();
        c.change(v);
        for (unsigned step = 1; step <= 2000; ++step) {
            const Step s = choose(7, step, v);
            ASSERT_TRUE(c.allowed(s, v)) << c.name << ": step " << step << " " << s.describe();
        }
    }
}

TEST(ExerciseWalk, ItLeansTowardsTheCurrentProgramsControls) {
    std::map<Kind, unsigned> on_app, on_home;
    View app = radio_view(), home = radio_view();
    home.top = "ZAL_MAINMENU";
    for (unsigned step = 1; step <= 4000; ++step) {
        ++on_app[choose(3, step, app).kind];
        ++on_home[choose(3, step, home).kind];
    }
    EXPECT_GT(on_app[Kind::Tap], on_home[Kind::Tap]);
    for (const auto& [kind, n] : on_app)
        if (kind != Kind::Tap) {
            EXPECT_GT(on_app[Kind::Tap], n) << name_of(kind);
        }
    // Every kind the view allows comes up in a long walk.
    for (const KindInfo& k : kinds())
        if (k.kind != Kind::RemoteHangup) {
            EXPECT_GT(on_app[k.kind], 0u) << k.name;
        }
}

TEST(ExerciseWalk, ErrorLinesAreExplainedOnlyByTheirSteps) {
    struct Case {
        const char* line;
        Kind kind;
        bool explained;
    };
    const Case cases[] = {
        {"[Radio] ERROR: CFreqMem::Load - File Open Fail", Kind::Tap, true},
        {"[Screen] ERROR: connection to the window server lost", Kind::Ignition, true},
        {"[Screen] ERROR: connection to the window server lost", Kind::Tap, false},
        {"[Clipdeck] ERROR: something else", Kind::StoragePull, false},
        {"[Media] ERROR: hufilereader0: read failure at 148199", Kind::StoragePull, true},
        {"[Media] ERROR: hufilereader0: read failure at 148199", Kind::Tap, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(explained(c.line, c.kind).has_value(), c.explained) << c.line;
}

TEST(ExerciseWalk, AGrowthTrendNeedsFourRisingSamplesBeyondTheSlack) {
    struct Case {
        std::vector<long long> samples;
        long long slack;
        bool grows;
    };
    const Case cases[] = {
        {{10, 11, 12}, 0, false},          // too few
        {{10, 11, 12, 30}, 5, true},       // rising past the slack
        {{10, 11, 12, 13}, 5, false},      // within it
        {{10, 30, 20, 40}, 5, false},      // a fall between: no trend
        {{10, 10, 10, 10, 10}, 0, false},  // flat
    };
    for (const Case& c : cases) EXPECT_EQ(grows(c.samples, c.slack), c.grows);
}

TEST(ExerciseWalk, ASanitizerReportIsAFindingUnlessItNamesNoCodeOfTheUnit) {
    struct Case {
        const char* what;
        const char* report;
        const char* finding;  // nullptr: no finding
    };
    const Case cases[] = {
        {"heap overflow",
         "==12==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6020\n"
         "    #0 0x55 in Decode /src/a.cpp:10\n",
         "==12==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x6020"},
        {"undefined behaviour", "/src/b.cpp:4:7: runtime error: signed integer overflow\n",
         "/src/b.cpp:4:7: runtime error: signed integer overflow"},
        {"a leak in the unit's code",
         "==9==ERROR: LeakSanitizer: detected memory leaks\n"
         "    #0 0x7f in malloc (/usr/lib/libasan.so.8+0xd9)\n"
         "    #1 0x55 in Load /src/c.cpp:3\n",
         "==9==ERROR: LeakSanitizer: detected memory leaks"},
        {"a leak through unloaded libraries only",
         "==9==ERROR: LeakSanitizer: detected memory leaks\n"
         "    #0 0x7f in malloc (/usr/lib/libasan.so.8+0xd9)\n"
         "    #1 0x7e  (<unknown module>)\n"
         "    #2 0x7d  (/usr/lib/x86_64-linux-gnu/libasan.so.8+0x1234)\n",
         nullptr},
        {"a leak through a range counted to the program's image since",
         "==9==ERROR: LeakSanitizer: detected memory leaks\n"
         "    #0 0x7f in calloc (/usr/lib/libasan.so.8+0xd9)\n"
         "    #1 0x7c  (/b/build-sanitize/unit/screen/unit-screen+0x198edaf)\n",
         nullptr},
        {"a leak through an unnamed frame of a library still loaded",
         "==9==ERROR: LeakSanitizer: detected memory leaks\n"
         "    #0 0x7f in calloc (/usr/lib/libasan.so.8+0xd9)\n"
         "    #1 0x7c  (/usr/lib/x86_64-linux-gnu/libfontconfig.so.1+0x2a1)\n",
         "==9==ERROR: LeakSanitizer: detected memory leaks"},
        {"a thread the leak check could not stop", "==7==Unable to get registers from thread 8.\n",
         nullptr},
        {"no finding", "==7==WARNING: something the sanitizer says of itself\n", nullptr},
    };
    for (const Case& c : cases) {
        const auto got = sanitizer_finding(c.report);
        if (c.finding) {
            EXPECT_EQ(got.value_or("(none)"), c.finding) << c.what;
        } else {
            EXPECT_FALSE(got) << c.what << ": " << *got;
        }
    }
}

}  // namespace
}  // namespace exercise
