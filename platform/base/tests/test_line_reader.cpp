// Lines from a pipe: split however the writes fall, a part of a line kept across a
// time-out, and the end of the stream told apart from a time-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ce/line_reader.h"

namespace {

using namespace std::chrono_literals;

// Owns both ends of a pipe for one test. The reader is given only the number of the read end, so
// the Pipe has to outlive its use.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe() {
        close_write();
        ::close(fds[0]);
    }
    // The texts are short enough for the pipe's buffer, so a write returns although nobody reads
    // yet.
    void write(const std::string& s) {
        ASSERT_EQ(::write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    // The -1 makes a second call do nothing. Without it the destructor, after an explicit close,
    // would close a number that may by then belong to another descriptor.
    void close_write() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int fds[2] = {-1, -1};
};

// All the pieces are in the pipe before the first next(), so one read may bring several of them,
// and the newlines alone decide where a line ends.
TEST(LineReader, LinesComeWholeHoweverTheWritesSplitThem) {
    struct Case {
        std::vector<std::string> writes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"one\ntwo\n"}, {"one", "two"}},
        {{"th", "r", "ee\n"}, {"three"}},
        {{"\n", "a\nb", "\n"}, {"", "a", "b"}},
        {{"with\r\n"}, {"with\r"}},  // only the newline goes
    };
    for (const Case& c : cases) {
        Pipe p;
        ce::LineReader reader(p.fds[0]);
        for (const auto& w : c.writes) p.write(w);
        std::vector<std::string> got;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            auto line = reader.next(10s);
            ASSERT_TRUE(line) << "line " << i << " of " << c.writes[0];
            got.push_back(*line);
        }
        EXPECT_EQ(got, c.lines);
        // The write end is still open here, so having no more lines is not the end of the stream.
        EXPECT_FALSE(reader.ended());
    }
}

TEST(LineReader, APartOfALineWaitsForItsRestAcrossATimeOut) {
    Pipe p;
    ce::LineReader reader(p.fds[0]);
    p.write("half");
    EXPECT_EQ(reader.next(1ms), std::nullopt);
    EXPECT_FALSE(reader.ended());
    // Written from a second thread, so that next() may already be blocked when the rest arrives.
    // One write completes the kept "half" and brings a whole further line.
    std::thread rest([&] { p.write(" and half\nnext\n"); });
    EXPECT_EQ(reader.next(10s), "half and half");
    rest.join();
    EXPECT_EQ(reader.next(10s), "next");
}

// "unfinished" has no newline when the stream ends, so it is not returned as a line: next() gives
// nullopt and ended() turns true.
TEST(LineReader, TheEndOfTheStreamEndsTheReaderAfterItsLastLine) {
    Pipe p;
    ce::LineReader reader(p.fds[0]);
    p.write("last\nunfinished");
    p.close_write();
    EXPECT_EQ(reader.next(10s), "last");
    EXPECT_EQ(reader.next(10s), std::nullopt);
    EXPECT_TRUE(reader.ended());

    Pipe other;
    // Has to clear both the ended state and the kept text, or the next line would read
    // "unfinishedfresh".
    reader.reset(other.fds[0]);
    other.write("fresh\n");
    EXPECT_FALSE(reader.ended());
    EXPECT_EQ(reader.next(10s), "fresh") << "nothing of the old stream is left";
}

}  // namespace
