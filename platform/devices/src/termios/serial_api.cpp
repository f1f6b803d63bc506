// The serial-port calls: each finds the port behind the handle and hands the call to it.
#include "ce/devices.h"
#include "ce/serial.h"
#include "serial_port.h"

namespace {

// Every call resolves its handle here, which also runs install() first, and then delegates to the
// SerialPort method that does the work. A handle that is not a serial port leaves
// ERROR_INVALID_HANDLE and the caller returns FALSE. The shared_ptr keeps the port alive until the
// call returns, even if the handle is closed meanwhile from another thread.
std::shared_ptr<ce::devices::SerialPort> port_of(HANDLE handle) {
    ce::devices::install();
    auto port = ce::lookup_as<ce::devices::SerialPort>(handle);
    if (!port) SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

BOOL invalid_parameter() {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

}  // namespace

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    // The handle is tested before the pointer, so a bad handle with a null pointer reports the
    // handle error. The port methods write through the pointer unchecked and rely on this test.
    if (!lpDCB) return invalid_parameter();
    return port->get_state(lpDCB);
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    if (!lpDCB) return invalid_parameter();
    return port->set_state(*lpDCB);
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    auto port = port_of(hFile);
    // Only the input size is used; dwOutQueue has no effect.
    return port ? port->setup(dwInQueue) : FALSE;
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    if (!lpCommTimeouts) return invalid_parameter();
    return port->set_timeouts(*lpCommTimeouts);
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    if (!lpCommTimeouts) return invalid_parameter();
    return port->get_timeouts(lpCommTimeouts);
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask) {
    auto port = port_of(hFile);
    return port ? port->set_mask(dwEvtMask) : FALSE;
}

BOOL GetCommMask(HANDLE hFile, LPDWORD lpEvtMask) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    if (!lpEvtMask) return invalid_parameter();
    return port->get_mask(lpEvtMask);
}

BOOL WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    if (!lpEvtMask) return invalid_parameter();
    // lpOverlapped is ignored: the call blocks until an event, a mask change or closing.
    return port->wait_event(lpEvtMask);
}

BOOL ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat) {
    auto port = port_of(hFile);
    // Both pointers may be null; clear_error() fills in only what was given.
    return port ? port->clear_error(lpErrors, lpStat) : FALSE;
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    auto port = port_of(hFile);
    return port ? port->purge(dwFlags) : FALSE;
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
    auto port = port_of(hFile);
    return port ? port->escape(dwFunc) : FALSE;
}

BOOL GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat) {
    auto port = port_of(hFile);
    if (!port) return FALSE;
    if (!lpModemStat) return invalid_parameter();
    return port->modem_status(lpModemStat);
}
