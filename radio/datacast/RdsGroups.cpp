// Group dispatch: one handler per group family.
#include "AfManager.h"
#include "BitField.h"
#include "RdsParser.h"
#include "TransactorCt.h"
#include "TransactorEon.h"
#include "TransactorFlag.h"
#include "TransactorRt.h"

void CRdsParser::Dispatch(const T_RDS_GROUP& g) {
    m_dwGroups.fetch_add(1, std::memory_order_relaxed);
    const WORD wB = g.awBlock[1];
    const DWORD dwType = GetBits<12, 4>(wB);
    const bool bVersionB = GetBit<11>(wB);
    switch (dwType) {
        case 0:
            GroupBasic(g, bVersionB);
            break;
        case 2:
            GroupText(g, bVersionB);
            break;
        case 4:
            GroupClock(g, bVersionB);
            break;
        case 14:
            GroupOtherNetworks(g, bVersionB);
            break;
        case 15:
            if (bVersionB) GroupFastTuning(g);  // 15A is not used
            break;
        default:
            GroupOther(g, bVersionB);
            break;
    }
}

// TP from bit 10 and PTY from bits 5-9 of a block B; with bTaMs also TA (bit 4) and MS (bit 3).
void CRdsParser::BlockBFlags(WORD wB, bool bTaMs) {
    if (m_rx.pTp) m_rx.pTp->Input(GetBit<10>(wB));
    if (bTaMs) {
        if (m_rx.pTa) m_rx.pTa->Input(GetBit<4>(wB));
        if (m_rx.pMs) m_rx.pMs->Input(GetBit<3>(wB));
    }
    if (m_rx.pPty) m_rx.pPty->Input(static_cast<BYTE>(GetBits<5, 5>(wB)));
}

void CRdsParser::CommonPiTpPty(const T_RDS_GROUP& g, bool bVersionB) {
    if (m_rx.pAfMan) m_rx.pAfMan->InputPi(g.awBlock[0]);
    BlockBFlags(g.awBlock[1], false);
    if (bVersionB && m_rx.pAfMan) m_rx.pAfMan->InputPi(g.awBlock[2]);
}

// Group 0A/0B: basic tuning and switching information (PS, AF, TA, MS).
void CRdsParser::GroupBasic(const T_RDS_GROUP& g, bool bVersionB) {
    const WORD wB = g.awBlock[1], wC = g.awBlock[2], wD = g.awBlock[3];
    if (m_rx.pAfMan) m_rx.pAfMan->InputPi(g.awBlock[0]);
    BlockBFlags(wB, true);
    if (!m_rx.pAfMan) return;
    if (bVersionB)
        m_rx.pAfMan->InputPi(wC);
    else
        m_rx.pAfMan->InputAfPair(static_cast<BYTE>(wC >> 8), static_cast<BYTE>(wC));
    m_rx.pAfMan->InputPs(GetBits<0, 2>(wB), static_cast<BYTE>(wD >> 8), static_cast<BYTE>(wD));
}

// Group 2A/2B: radio text.
void CRdsParser::GroupText(const T_RDS_GROUP& g, bool bVersionB) {
    CommonPiTpPty(g, bVersionB);
    if (!m_rx.pRt) return;
    const WORD wB = g.awBlock[1];
    const DWORD dwFlag = GetBit<4>(wB), dwAddress = GetBits<0, 4>(wB);
    if (bVersionB)
        m_rx.pRt->Input2B(dwFlag, dwAddress, g.awBlock[3]);
    else
        m_rx.pRt->Input2A(dwFlag, dwAddress, g.awBlock[2], g.awBlock[3]);
}

// Group 4A: clock time and date (4B is only PI, TP and PTY here).
void CRdsParser::GroupClock(const T_RDS_GROUP& g, bool bVersionB) {
    CommonPiTpPty(g, bVersionB);
    if (bVersionB || !m_rx.pCt) return;
    const WORD wB = g.awBlock[1], wC = g.awBlock[2], wD = g.awBlock[3];
    const DWORD dwMjd = GetBits<0, 2>(wB) << 15 | GetBits<1, 15>(wC);
    const DWORD dwHour = GetBits<0, 1>(wC) << 4 | GetBits<12, 4>(wD);
    m_rx.pCt->Input(dwMjd, dwHour, GetBits<6, 6>(wD), GetBits<0, 6>(wD));
}

// Group 14A/14B: enhanced other networks information.
void CRdsParser::GroupOtherNetworks(const T_RDS_GROUP& g, bool bVersionB) {
    CommonPiTpPty(g, bVersionB);
    if (!m_rx.pEon) return;
    const WORD wB = g.awBlock[1], wOnPi = g.awBlock[3];
    m_rx.pEon->InputTp(wOnPi, GetBit<4>(wB));
    if (bVersionB)
        m_rx.pEon->InputTa(wOnPi, GetBit<3>(wB));
    else
        m_rx.pEon->InputVariant(wOnPi, GetBits<0, 4>(wB), g.awBlock[2]);
}

// Group 15B: fast basic tuning and switching information (block D repeats block B).
void CRdsParser::GroupFastTuning(const T_RDS_GROUP& g) {
    if (m_rx.pAfMan) m_rx.pAfMan->InputPi(g.awBlock[0]);
    BlockBFlags(g.awBlock[1], true);
    if (m_rx.pAfMan) m_rx.pAfMan->InputPi(g.awBlock[2]);
    BlockBFlags(g.awBlock[3], true);
}

// Every other group: PI, TP and PTY only.
void CRdsParser::GroupOther(const T_RDS_GROUP& g, bool bVersionB) {
    CommonPiTpPty(g, bVersionB);
}
