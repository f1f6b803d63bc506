#pragma once
// The whole RDS path on the caller's thread: block ring -> decoder -> group ring -> parser
// -> filters, AF manager and other-networks table, with a quiet manager link. Benchmarks and
// fuzz targets feed it block words and pump it without the library's threads.
#include "AfManager.h"
#include "RdsDecoder.h"
#include "RdsParser.h"
#include "TransactorCt.h"
#include "TransactorEon.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"

class CRdsCallerPipeline {
public:
    // `servicesOn` answers TA, EON and the fast TP/TA flags as switched on, so the EON paths
    // run too.
    explicit CRdsCallerPipeline(bool servicesOn)
        : m_link(servicesOn), m_af(&m_link), m_eon(&m_af, &m_link) {
        m_parser.SetReceivers({&m_af, &m_pty, &m_tp, &m_ta, &m_ms, &m_rt, &m_ct, &m_eon});
        m_parser.UseCallerThread(&m_ring);
        m_parser.Start();
        m_af.Start(9010, 0);
        m_af.Pass();
        m_af.Pass();
        m_dec.UseCallerThread();
        m_dec.Start();
        m_dec.Pump(m_blocks, 0);
    }

    // One block word as the driver writes it, then the decoder's pass over the ring.
    void Write(DWORD word) {
        m_blocks.adwBlock[m_blocks.dwWriteIndex] = word;
        m_blocks.dwWriteIndex = (m_blocks.dwWriteIndex + 1) % kRdsRingSlots;
    }
    void Pump() { m_dec.Pump(m_blocks, m_blocks.dwWriteIndex); }
    // A pass with a write index of the caller's choice (in range or not).
    void PumpAt(DWORD writeIndex) { m_dec.Pump(m_blocks, writeIndex); }
    // Hands every complete group to the parser; returns how many.
    size_t Dispatch() { return m_parser.DispatchQueued(); }

    CAfManager& Af() { return m_af; }
    CTransactorRt& Rt() { return m_rt; }

private:
    class Link : public IRdsManagerLink, public IEonContext {
    public:
        explicit Link(bool on) : m_on(on) {}
        DWORD Seconds() const override { return 0; }
        BYTE Quality() const override { return 32; }
        int PauseDecoder() override { return 1; }
        int ResumeDecoder() override { return 1; }
        bool FastTp() override { return m_on; }
        bool FastTa() override { return m_on; }
        void ResetTpTa() override {}
        void EnableEon(bool) override {}
        bool TaOn() const override { return m_on; }
        bool EonOn() const override { return m_on; }

    private:
        bool m_on;
    };

    Link m_link;
    CAfManager m_af;
    CTransactorPty m_pty;
    CTransactorTp m_tp;
    CTransactorTa m_ta;
    CTransactorMS m_ms;
    CTransactorRt m_rt;
    CTransactorCt m_ct;
    CTransactorEon m_eon;
    CRdsGroupBuffer m_ring;
    CRdsParser m_parser;
    CRdsDecoder m_dec{&m_ring, nullptr};
    T_RDS_BLOCK_RING m_blocks{};
};
