/*
 * Decodes the sample tables of an MP4 track kind and combines them into playing time, sample sizes
 * and one file offset per sample. ReadTable picks a reader by box type and keeps its result in
 * sets_, where an empty optional means the kind has no such table. SetSampleOffset walks the chunk
 * runs of stsc, takes chunk starts from stco and sizes from stsz, and fills offsets_. Duration has
 * to be asked before ReleaseTimeToSample, and SetSampleOffset before ReleaseChunkTables; sizes and
 * finished offsets outlive both.
 */
#include "Mp4SampleTables.h"

#include <algorithm>
#include <limits>
#include <new>

#include "TablesLog.h"

namespace mediainfo {
namespace {

constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// version(1) + flags(3), then the counts that say how many entries follow.
struct FullBoxHeader {
    uint8_t version;
    uint32_t flags;
};

std::optional<FullBoxHeader> ReadFullBoxHeader(ByteCursor& c) {
    auto version = c.u8();
    auto flags = c.u24be();
    if (!version || !flags) return std::nullopt;
    return FullBoxHeader{*version, *flags};
}

// How many of `declared` entries of `entryBytes` each the rest of the box really holds.
uint32_t EntriesPresent(const ByteCursor& c, uint32_t declared, size_t entryBytes,
                        const char* box) {
    // Dividing the bytes left bounds the count before a vector is sized by it, so a huge declared
    // count cannot cause a huge allocation. With 20 bytes left, 8-byte entries and 5 declared, 20
    // / 8 gives 2 and the half entry at the end is ignored.
    uint64_t present = c.remaining() / entryBytes;
    if (declared <= present) return declared;
    TABLES_LOG("Warning: ReadTable: '%s' holds %llu of %u entries", box,
               static_cast<unsigned long long>(present), declared);
    return static_cast<uint32_t>(present);
}

std::optional<T_MP4_STTS> ReadStts(ByteCursor& c) {
    auto h = ReadFullBoxHeader(c);
    auto declared = c.u32be();
    if (!h || !declared) return std::nullopt;
    T_MP4_STTS t{h->version, h->flags, {}, {}};
    uint32_t n = EntriesPresent(c, *declared, 8, "stts");
    t.sampleCount.resize(n);
    t.sampleDelta.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        t.sampleCount[i] = *c.u32be();
        t.sampleDelta[i] = *c.u32be();
    }
    return t;
}

std::optional<T_MP4_STSC> ReadStsc(ByteCursor& c) {
    auto h = ReadFullBoxHeader(c);
    auto declared = c.u32be();
    if (!h || !declared) return std::nullopt;
    T_MP4_STSC t{h->version, h->flags, {}, {}};
    uint32_t n = EntriesPresent(c, *declared, 12, "stsc");
    t.firstChunk.resize(n);
    t.samplesPerChunk.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        t.firstChunk[i] = *c.u32be();
        t.samplesPerChunk[i] = *c.u32be();
        c.skip(4);  // sample_description_index
    }
    return t;
}

std::optional<T_MP4_STSZ> ReadStsz(ByteCursor& c) {
    auto h = ReadFullBoxHeader(c);
    auto size = c.u32be();
    auto declared = c.u32be();
    if (!h || !size || !declared) return std::nullopt;
    T_MP4_STSZ t{h->version, h->flags, *size, *declared, {}};
    // With a constant size no entries follow, so the declared count is kept without checking it
    // against the box; SetSampleOffset bounds it by kMaxSamples before allocating.
    if (t.sampleSize != 0) return t;
    // The count is the number of sizes the box really holds, so sizes and count agree.
    t.sampleCount = EntriesPresent(c, *declared, 4, "stsz");
    t.entrySize.resize(t.sampleCount);
    for (uint32_t i = 0; i < t.sampleCount; ++i) t.entrySize[i] = *c.u32be();
    return t;
}

std::optional<T_MP4_STCO> ReadStco(ByteCursor& c) {
    auto h = ReadFullBoxHeader(c);
    auto declared = c.u32be();
    if (!h || !declared) return std::nullopt;
    T_MP4_STCO t{h->version, h->flags, {}};
    uint32_t n = EntriesPresent(c, *declared, 4, "stco");
    t.chunkOffset.resize(n);
    for (uint32_t i = 0; i < n; ++i) t.chunkOffset[i] = *c.u32be();
    return t;
}

}  // namespace

bool CMp4SampleTables::IsTableBox(uint32_t type) {
    return type == kMp4BoxStts || type == kMp4BoxStsc || type == kMp4BoxStsz || type == kMp4BoxStco;
}

HRESULT CMp4SampleTables::ReadTable(int kind, uint32_t type, ByteCursor body) {
    if (!ValidKind(kind) || !IsTableBox(type)) return E_FAIL;
    T_MP4_TABLE_SET& set = sets_[kind];
    try {
        bool stored = false;
        switch (type) {
            case kMp4BoxStts:
                // A failed read assigns an empty optional, so it also drops the kind's earlier
                // table. If allocation throws, the assignment never happens and the earlier table
                // stays.
                set.stts = ReadStts(body);
                stored = set.stts.has_value();
                break;
            case kMp4BoxStsc:
                set.stsc = ReadStsc(body);
                stored = set.stsc.has_value();
                break;
            case kMp4BoxStsz:
                set.stsz = ReadStsz(body);
                stored = set.stsz.has_value();
                break;
            default:
                set.stco = ReadStco(body);
                stored = set.stco.has_value();
                break;
        }
        if (stored) return S_OK;
        TABLES_LOG("Warning: ReadTable: box %08X too short for its header", type);
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

const T_MP4_TABLE_SET& CMp4SampleTables::Tables(int kind) const {
    static const T_MP4_TABLE_SET kNone;
    return ValidKind(kind) ? sets_[kind] : kNone;
}

uint32_t CMp4SampleTables::SampleCount(int kind) const {
    const auto& stsz = Tables(kind).stsz;
    return stsz ? stsz->sampleCount : 0;
}

uint32_t CMp4SampleTables::SampleSize(int kind, uint32_t i) const {
    const auto& stsz = Tables(kind).stsz;
    if (!stsz) return 0;
    if (stsz->sampleSize != 0) return stsz->sampleSize;
    return i < stsz->entrySize.size() ? stsz->entrySize[i] : 0;
}

uint64_t CMp4SampleTables::TotalBytes(int kind) const {
    const auto& stsz = Tables(kind).stsz;
    if (!stsz) return 0;
    if (stsz->sampleSize != 0) return uint64_t{stsz->sampleSize} * stsz->sampleCount;
    uint64_t total = 0;
    for (uint32_t size : stsz->entrySize) total += size;
    return total;
}

uint32_t CMp4SampleTables::Duration(int kind, uint32_t timeScale) const {
    const auto& stts = Tables(kind).stts;
    if (!stts || timeScale == 0) return 0;
    // Summed in the media time scale and converted once: rounding each entry on its own
    // loses up to a unit per entry, which can take a whole second off a length.
    unsigned __int128 ticks = 0;
    // One product fits in 64 bits, but their sum, or the factor 1000, may not, hence the 128-bit
    // total. 100 samples of 1024 ticks at 44100 make 102400 ticks, and 102400000 / 44100 is cut to
    // 2321 ms.
    for (size_t i = 0; i < stts->sampleCount.size(); ++i)
        ticks += uint64_t{stts->sampleCount[i]} * stts->sampleDelta[i];
    unsigned __int128 ms = ticks * 1000 / timeScale;
    // Beyond 49 days: report the longest time the field holds rather than a wrapped one.
    return ms > kMax32 ? static_cast<uint32_t>(kMax32) : static_cast<uint32_t>(ms);
}

// Chunks count from 1, so chunk 1 reads index 0, and 0 must not be passed when offsets exist. A
// chunk past the end takes the last offset; an empty table gives 8 for each chunk.
uint32_t CMp4SampleTables::ChunkOffset(const T_MP4_STCO& stco, uint64_t chunk) const {
    const auto& offsets = stco.chunkOffset;
    if (offsets.empty()) return 8;
    if (chunk > offsets.size()) return offsets.back();
    return offsets[static_cast<size_t>(chunk - 1)];
}

bool CMp4SampleTables::SetSampleOffset(int kind) {
    if (kind != kKindVideo && kind != kKindAudio) return false;
    const T_MP4_TABLE_SET& set = sets_[kind];
    std::vector<uint32_t>& out = offsets_[kind];
    // Cleared before the checks below, so that a failed call leaves no offsets of an earlier one
    // behind.
    out.clear();
    if (!set.stco || !set.stsc) return false;
    const T_MP4_STSC& stsc = *set.stsc;
    const uint32_t total = SampleCount(kind);
    if (total > kMaxSamples) {
        TABLES_LOG("ERROR: SetSampleOffset: %u samples, more than %u", total, kMaxSamples);
        return false;
    }
    for (uint32_t first : stsc.firstChunk) {
        // ChunkOffset subtracts 1, so chunk 0 would index far outside the table.
        if (first == 0) {
            TABLES_LOG("ERROR: SetSampleOffset: 'stsc' names chunk 0");
            return false;
        }
    }
    try {
        out.assign(total, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    uint32_t k = 0;
    // Places up to `count` samples of one chunk. Running out of samples fails unless
    // `mayStop` (the open-ended tail of the last entry); an offset beyond 32 bits fails.
    enum class Placed { kAll, kStopped, kFailed };
    auto placeChunk = [&](uint64_t chunk, uint32_t count, bool mayStop) {
        uint64_t offset = ChunkOffset(*set.stco, chunk);
        // Samples lie back to back in a chunk, and k carries on from the chunk placed before. For
        // a chunk at 1000 with sizes 200, 300 and 100 the offsets are 1000, 1200 and 1500.
        for (uint32_t j = 0; j < count; ++j) {
            if (k == total) return mayStop ? Placed::kStopped : Placed::kFailed;
            if (offset > kMax32) return Placed::kFailed;
            out[k] = static_cast<uint32_t>(offset);
            offset += SampleSize(kind, k);
            ++k;
        }
        return Placed::kAll;
    };

    bool ok = true;
    const size_t entries = stsc.firstChunk.size();
    // Entry i covers the chunks up to the next entry's first chunk; the last entry covers just its
    // first chunk here. With entries {1, 3} and {3, 2} and 10 samples, chunks 1 and 2 take 3 each,
    // chunk 3 takes 2, and the 2 still missing go to chunk 4 below.
    for (size_t i = 0; ok && i < entries; ++i) {
        uint32_t perChunk = stsc.samplesPerChunk[i];
        uint64_t first = stsc.firstChunk[i];
        uint64_t end = (i + 1 < entries) ? stsc.firstChunk[i + 1] : first + 1;
        if (perChunk == 0) continue;  // chunks without samples place nothing
        // Each chunk places at least one sample, so this runs at most total + 1 times.
        for (uint64_t c = first; ok && c < end; ++c)
            ok = placeChunk(c, perChunk, false) == Placed::kAll;
    }
    if (ok && k < total) {
        // The last entry's pattern goes on from the chunk after its first one.
        uint32_t perChunk = entries ? stsc.samplesPerChunk[entries - 1] : 0;
        uint64_t c = entries ? uint64_t{stsc.firstChunk[entries - 1]} + 1 : 0;
        // A zero here, from an empty table or an empty last entry, would place nothing and keep
        // the loop below running forever.
        if (perChunk == 0) ok = false;
        while (ok && k < total) ok = placeChunk(c++, perChunk, true) != Placed::kFailed;
    }
    if (!ok || k != total) {
        // placeChunk fails with k equal to total only when a chunk asks for more samples than stsz
        // counts, so this tells too many from too few.
        if (k == total) {
            TABLES_LOG("ERROR: SetSampleOffset: 'stsc' describes more than %u samples", total);
        } else {
            TABLES_LOG("ERROR: SetSampleOffset: tables place %u of %u samples", k, total);
        }
        out.clear();
        return false;
    }
    return true;
}

std::span<const uint32_t> CMp4SampleTables::SampleOffsets(int kind) const {
    if (kind != kKindVideo && kind != kKindAudio) return {};
    // The span views the member vector, so the next SetSampleOffset for this kind invalidates it.
    return offsets_[kind];
}

void CMp4SampleTables::ReleaseTimeToSample() {
    for (auto& set : sets_) set.stts.reset();
}

// The stsz table and the finished offsets stay. Calling SetSampleOffset after this without new
// tables clears the offsets and returns false.
void CMp4SampleTables::ReleaseChunkTables() {
    for (auto& set : sets_) {
        set.stsc.reset();
        set.stco.reset();
    }
}

}  // namespace mediainfo
