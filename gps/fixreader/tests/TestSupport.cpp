// Helpers of the receiver test's tests: sentence building and feeding.
#include <cstdio>

#include "NmeaPort.h"
#include "NmeaTestView.h"

std::string WithChecksum(const std::string& body) {
    char tail[4];
    std::snprintf(tail, sizeof tail, "*%02X", NmeaChecksum(body.c_str() + 1, body.size() - 1));
    return body + tail;
}

void FeedLines(CNmeaDecoder& decoder, const std::vector<std::string>& sentences) {
    for (const std::string& s : sentences) {
        for (char c : s) decoder.PushByte(static_cast<BYTE>(c));
        decoder.PushByte('\r');
        decoder.PushByte('\n');
    }
}
