#pragma once
// The receiver test's dialog: the port, speed, threshold, test length and log number, START
// and STOP with the stop routine, the navigation start, the reset buttons, and the C/N bars
// or the sky plot.
//
// The decoder shows its results from its own thread through a view that only queues them
// and posts one notice to the dialog; the dialog's thread sets the controls. The stop
// routine can then wait for the decoding thread without the thread waiting for the dialog.
#include <deque>
#include <mutex>
#include <string>

#include "NmeaDecode.h"
#include "ce/afxctrl.h"
#include "ce/afxdlg.h"
#include "ce/afxwin.h"

enum FixreaderId : UINT {
    IDC_FR_START = 1001,
    IDC_FR_FACTORY_RESET = 1009,
    IDC_FR_WARM_RESET = 1010,
    IDC_FR_COLD_RESET = 1011,
    IDC_FR_BAUD = 1012,
    IDC_FR_PORT = 1013,
    IDC_FR_THRESHOLD = 1014,
    IDC_FR_LENGTH = 1015,
    IDC_FR_LOG_NUMBER = 1023,
    IDC_FR_VIEW = 1027,
    // The labels of the statistics view's fields (shown and hidden with them).
    IDC_FR_LABEL_TOP4 = 1118,
    IDC_FR_LABEL_SAT_USE = 1119,
    IDC_FR_LABEL_TIME_SYNC = 1120,
    IDC_FR_LABEL_CONSTELLATION = 1121,
    IDC_FR_LABEL_FIRST_SIGNAL = 1122,
};

constexpr UINT_PTR kFixreaderNavTimer = 1;   // 3000 ms from the opening
constexpr UINT_PTR kFixreaderTestTimer = 2;  // 1000 ms while measuring
constexpr DWORD kFixreaderJoinMs = 3000;     // the stop routine's wait for each thread
inline constexpr char16_t kFixreaderNavigation[] = u"\\NAND Disk\\Trailsync.exe";
inline constexpr char16_t kFixreaderMutex[] = u"fixreader";
const AFX_DLGTEMPLATE& FixreaderTemplate();

class CFixreaderDlg : public CDialog {
public:
    CFixreaderDlg();
    ~CFixreaderDlg() override;

    BOOL OnInitDialog() override;
    void OnStart();
    // The stop routine: ends both threads, then writes the report and closes the files.
    void OnStop();
    void OnTimer(UINT_PTR id);
    void OnFactoryReset();
    void OnWarmReset();
    void OnColdReset();
    void OnViewToggle();
    void OnPaint();
    void OnDestroy();

    CNmeaDecoder& Decoder() { return m_decoder; }
    bool Running() const { return m_bRunning; }
    int NavigationState() const { return m_nNavState; }

protected:
    // The dialog's own message boxes.
    virtual void ShowBox(LPCTSTR text);
    // The folder and name the result files take after ("" for the program's own path).
    virtual std::u16string FilesPath() { return {}; }

private:
    // What the decoding thread shows, queued for the dialog's thread.
    class PostedView : public INmeaView {
    public:
        explicit PostedView(CFixreaderDlg& dlg) : m_dlg(dlg) {}
        void ListClear() override;
        void ListAdd(const WCHAR* text) override;
        void ListSetRedraw(BOOL redraw) override;
        void SetItemText(int id, const WCHAR* text) override;
        void Beep() override;
        void UpdateView() override;

        struct Op {
            int kind;
            int id;
            std::u16string text;
        };
        // Takes every queued operation.
        std::deque<Op> Take();

    private:
        void Queue(Op op);
        CFixreaderDlg& m_dlg;
        std::mutex m_lock;
        std::deque<Op> m_ops;
        bool m_bPosted = false;
    };

    LRESULT OnViewNotice(WPARAM, LPARAM);
    void ApplyView();
    void SendReset(const char* command);
    // Sets both stop flags, closes the port and waits (bounded) for both threads.
    void HaltThreads();
    void ShowStatsView(bool stats);
    void PaintSkyPlot(CDC& dc, const RECT& client, const T_NMEA_SAT (&sats)[kNmeaMaxSat + 1]);
    void PaintBars(CDC& dc, const RECT& client, const T_NMEA_SAT (&sats)[kNmeaMaxSat + 1]);
    COLORREF SatColour(const T_NMEA_SAT& sat, int threshold) const;
    int ComboNumber(UINT id);

    CNmeaDecoder m_decoder;
    PostedView m_view{*this};
    CComboBox m_port, m_baud, m_logNumber, m_threshold, m_length;
    CListBox m_list;
    CFont m_font;  // the graphic's labels
    HANDLE m_hMutex = nullptr;
    int m_nNavState = 0;      // 0 idle, 1 armed, 2 done
    bool m_bRunning = false;  // threads and port of a measurement may be up
    DECLARE_MESSAGE_MAP()
};

class CFixreaderApp : public CWinApp {
public:
    CFixreaderApp() : CWinApp(u"fixreader") {}
    BOOL InitInstance() override;
};
