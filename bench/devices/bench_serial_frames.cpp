// What the serial port costs: one 25-byte frame written through "COM2:" (WriteFile) and read
// back (ReadFile) after the peer echoed it, against the same round trip with write()/read()
// on the raw far end of the pseudo-terminal. Prints the ratio to the raw round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "bench_main.h"
#include "ce/devices.h"
#include "ce/pty.h"
#include "ce/serial.h"

namespace {

using Frame = std::array<uint8_t, 25>;

// The peer's side: echo one frame from the near end.
bool echo(ce::devices::PtyPair& pty) {
    Frame f{};
    return pty.read_exact(f, 5000) == f.size() && pty.write_all(f);
}

bool read_all(int fd, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        pollfd pf{fd, POLLIN, 0};
        if (::poll(&pf, 1, 5000) <= 0) return false;
        ssize_t r = ::read(fd, p + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

void BM_RawPtyRoundTrip(benchmark::State& state) {
    auto pty = ce::devices::PtyPair::open();
    int far = ::open(pty->far_path().c_str(), O_RDWR | O_NOCTTY);
    Frame out{0xEF, 0x4A, 0x02}, in{};
    for (auto _ : state) {
        if (::write(far, out.data(), out.size()) != static_cast<ssize_t>(out.size()) ||
            !echo(*pty) || !read_all(far, in.data(), in.size()))
            state.SkipWithError("raw round trip failed");
    }
    ::close(far);
    state.SetBytesProcessed(state.iterations() * 50);
}

void BM_SerialPortRoundTrip(benchmark::State& state) {
    auto pty = ce::devices::PtyPair::open();
    pty->bind(u"COM2:");
    HANDLE port =
        CreateFileW(u"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DCB dcb{};
    GetCommState(port, &dcb);
    dcb.BaudRate = CBR_115200;
    SetCommState(port, &dcb);
    Frame out{0xEF, 0x4A, 0x02}, in{};
    DWORD n = 0;
    for (auto _ : state) {
        if (!WriteFile(port, out.data(), out.size(), &n, nullptr) || !echo(*pty) ||
            !ReadFile(port, in.data(), in.size(), &n, nullptr) || n != in.size())
            state.SkipWithError("serial round trip failed");
    }
    CloseHandle(port);
    state.SetBytesProcessed(state.iterations() * 50);
}

BENCHMARK(BM_RawPtyRoundTrip);
BENCHMARK(BM_SerialPortRoundTrip);

}  // namespace

int main(int argc, char** argv) {
    auto report = [](bench::Run& run) {
        if (run.time(run.peer()) <= 0) return 0;
        std::printf("\nratio to the raw pseudo-terminal round trip:\n");
        std::printf("  %-32s %6.2fx\n", "BM_SerialPortRoundTrip",
                    run.ratio("BM_SerialPortRoundTrip"));
        return 0;
    };
    return bench::bench_main(argc, argv, {.peer = "BM_RawPtyRoundTrip", .report = report});
}
