#pragma once
// The IP Helper API on the host's rtnetlink: address-change notification, the adapter list
// and address renewal. Adapters are the host's network interfaces in this process's network
// namespace, IPv4 only.
#include <ctime>
#include <functional>
#include <string>

#include "ce/storage.h"  // OVERLAPPED
#include "ce/types.h"

#define MAX_ADAPTER_NAME_LENGTH 256
#define MAX_ADAPTER_DESCRIPTION_LENGTH 128
#define MAX_ADAPTER_ADDRESS_LENGTH 8
#define MAX_ADAPTER_NAME 128

#define MIB_IF_TYPE_OTHER 1
#define MIB_IF_TYPE_ETHERNET 6
#define MIB_IF_TYPE_LOOPBACK 24

struct IP_ADDRESS_STRING {
    char String[16];  // dotted decimal
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};
using PIP_ADDR_STRING = IP_ADDR_STRING*;

struct IP_ADAPTER_INFO {
    IP_ADAPTER_INFO* Next;
    DWORD ComboIndex;
    char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];
    char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
    UINT AddressLength;
    BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
    DWORD Index;
    UINT Type;
    UINT DhcpEnabled;
    PIP_ADDR_STRING CurrentIpAddress;  // the first of IpAddressList; null without an address
    IP_ADDR_STRING IpAddressList;      // "0.0.0.0" without an address
    IP_ADDR_STRING GatewayList;
    IP_ADDR_STRING DhcpServer;
    BOOL HaveWins;
    IP_ADDR_STRING PrimaryWinsServer;
    IP_ADDR_STRING SecondaryWinsServer;
    time_t LeaseObtained;
    time_t LeaseExpires;
};
using PIP_ADAPTER_INFO = IP_ADAPTER_INFO*;

struct IP_ADAPTER_INDEX_MAP {
    ULONG Index;
    WCHAR Name[MAX_ADAPTER_NAME];
};
using PIP_ADAPTER_INDEX_MAP = IP_ADAPTER_INDEX_MAP*;

// *handle receives an auto-reset event that is set on every IPv4 address change and every
// link change from then on, for the life of the process. NO_ERROR; ERROR_INVALID_PARAMETER
// without a handle variable or with an overlapped structure (not served); ERROR_NOT_SUPPORTED
// without rtnetlink.
DWORD NotifyAddrChange(HANDLE* handle, LPOVERLAPPED overlapped);

// The adapters as a chain of records in the caller's buffer: name, index, type (Ethernet 6,
// loopback 24), hardware address, DhcpEnabled from the DWORD "EnableDHCP" under
// HKLM\Comm\<name>\Parms\TcpIp (1 when absent) and the first IPv4 address with its mask.
// ERROR_BUFFER_OVERFLOW with *size set to what is needed when the buffer is short,
// ERROR_NO_DATA when there is no adapter, ERROR_INVALID_PARAMETER without a size.
DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, ULONG* size);

// A request to renew the adapter's DHCP lease: recorded (ce::net::renew_requests), logged,
// and performed only through the configured hook: the callback of set_renew_hook, else the
// program named by $HEADUNIT_RENEW_COMMAND with the adapter's name as its last argument (run
// directly, no shell), else nothing. NO_ERROR, ERROR_INVALID_PARAMETER without an adapter.
DWORD IpRenewAddress(PIP_ADAPTER_INDEX_MAP adapter);

namespace ce::net {

// Renewals requested in this process.
int renew_requests();
// Called with the adapter's index and name; an empty function removes it.
void set_renew_hook(std::function<void(ULONG index, const std::string& name)> hook);

}  // namespace ce::net
