// The IP Helper API over rtnetlink: a dump of links and IPv4 addresses for the adapter list,
// a socket on the link and address groups for the change notification.
#include "ce/iphlpapi.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ce/debug.h"
#include "ce/error.h"
#include "ce/handles.h"
#include "ce/hook_command.h"
#include "ce/registry.h"
#include "ce/sync.h"
#include "ce/text.h"

namespace ce::net {
namespace {

static_assert(sizeof(IP_ADAPTER_INFO) > 640, "one record passes the usual first buffer");

struct Adapter {
    int index = 0;
    unsigned short hw_type = 0;
    std::string name;
    std::vector<uint8_t> hw_address;
    std::string address, mask;  // the first IPv4 address, empty without one
};

// Whether a whole message starts at h among the `left` bytes of an answer: NLMSG_OK, whose
// length is the int the kernel's header documents (NLMSG_NEXT may take it below zero).
bool message_ok(const nlmsghdr* h, int left) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"  // the macro compares its u32 with that int
    return NLMSG_OK(h, left);
#pragma GCC diagnostic pop
}

class NetlinkSocket {
public:
    explicit NetlinkSocket(uint32_t groups) {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = groups;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // A dump request of `type` for `family`; each message of the answer goes to `each`.
    template <class Each>
    bool dump(uint16_t type, uint8_t family, Each each) {
        struct {
            nlmsghdr header;
            rtgenmsg body;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = type;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++seq_;
        request.body.rtgen_family = family;
        if (::send(fd_, &request, sizeof request, 0) < 0) return false;
        std::vector<char> buffer(32768);
        for (;;) {
            ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            int left = static_cast<int>(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); message_ok(h, left);
                 h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != seq_) continue;
                if (h->nlmsg_type == NLMSG_DONE) return true;
                if (h->nlmsg_type == NLMSG_ERROR) return false;
                each(h);
            }
        }
    }

private:
    int fd_ = -1;
    uint32_t seq_ = 0;
};

// The attributes of a message whose fixed part is `Fixed`, in order, each checked against
// the message's length.
template <class Fixed, class Each>
void for_each_attribute(const nlmsghdr* h, Each each) {
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(Fixed))) return;
    int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof(Fixed)));
    const auto* fixed = static_cast<const Fixed*>(NLMSG_DATA(h));
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(fixed) +
                                                   NLMSG_ALIGN(sizeof(Fixed)));
         RTA_OK(a, left); a = RTA_NEXT(a, left))
        each(a->rta_type, RTA_DATA(a), RTA_PAYLOAD(a));
}

bool read_adapters(std::vector<Adapter>& out) {
    NetlinkSocket nl(0);
    if (!nl.ok()) return false;
    std::map<int, Adapter> by_index;
    bool ok = nl.dump(RTM_GETLINK, AF_UNSPEC, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
        Adapter a;
        a.index = info->ifi_index;
        a.hw_type = info->ifi_type;
        for_each_attribute<ifinfomsg>(h, [&](unsigned short type, const void* data, size_t n) {
            const auto* bytes = static_cast<const char*>(data);
            if (type == IFLA_IFNAME) a.name.assign(bytes, strnlen(bytes, n));
            if (type == IFLA_ADDRESS) a.hw_address.assign(bytes, bytes + n);
        });
        by_index[a.index] = std::move(a);
    });
    ok = ok && nl.dump(RTM_GETADDR, AF_INET, [&](const nlmsghdr* h) {
        if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
        const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        auto it = by_index.find(static_cast<int>(info->ifa_index));
        if (it == by_index.end() || !it->second.address.empty() || info->ifa_family != AF_INET)
            return;
        in_addr local{}, address{};
        bool have_local = false, have_address = false;
        for_each_attribute<ifaddrmsg>(h, [&](unsigned short type, const void* data, size_t n) {
            if (n < sizeof(in_addr)) return;
            if (type == IFA_LOCAL) have_local = (std::memcpy(&local, data, sizeof local), true);
            if (type == IFA_ADDRESS)
                have_address = (std::memcpy(&address, data, sizeof address), true);
        });
        if (!have_local && !have_address) return;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, have_local ? &local : &address, text, sizeof text);
        it->second.address = text;
        const unsigned bits = std::min<unsigned>(info->ifa_prefixlen, 32);
        in_addr mask{htonl(bits ? ~0u << (32 - bits) : 0u)};
        ::inet_ntop(AF_INET, &mask, text, sizeof text);
        it->second.mask = text;
    });
    if (!ok) return false;
    for (auto& [index, a] : by_index) out.push_back(std::move(a));
    return true;
}

UINT adapter_type(unsigned short hw_type) {
    switch (hw_type) {
        case ARPHRD_ETHER:
            return MIB_IF_TYPE_ETHERNET;
        case ARPHRD_LOOPBACK:
            return MIB_IF_TYPE_LOOPBACK;
        default:
            return MIB_IF_TYPE_OTHER;
    }
}

// The adapter's DHCP switch, as its TCP/IP settings hold it; on unless set to 0.
UINT dhcp_enabled(const std::string& name) {
    std::u16string key = u"Comm\\" + from_utf8(name) + u"\\Parms\\TcpIp";
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 1;
    DWORD value = 1, type = 0, size = sizeof value;
    LONG rc =
        RegQueryValueExW(k, u"EnableDHCP", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(k);
    return rc == ERROR_SUCCESS && type == REG_DWORD && value == 0 ? 0 : 1;
}

void set_text(char* field, size_t room, const std::string& text) {
    std::memset(field, 0, room);
    std::memcpy(field, text.data(), std::min(text.size(), room - 1));
}

void set_address(IP_ADDR_STRING& entry, const std::string& address, const std::string& mask) {
    set_text(entry.IpAddress.String, sizeof entry.IpAddress.String,
             address.empty() ? "0.0.0.0" : address);
    set_text(entry.IpMask.String, sizeof entry.IpMask.String, mask.empty() ? "0.0.0.0" : mask);
}

std::atomic<int> g_renewals{0};
std::mutex g_hook_lock;
std::function<void(ULONG, const std::string&)>& renew_hook() {
    static auto* h = new std::function<void(ULONG, const std::string&)>;
    return *h;
}

}  // namespace

int renew_requests() {
    return g_renewals.load();
}

void set_renew_hook(std::function<void(ULONG index, const std::string& name)> hook) {
    std::lock_guard guard(g_hook_lock);
    renew_hook() = std::move(hook);
}

}  // namespace ce::net

DWORD NotifyAddrChange(HANDLE* handle, LPOVERLAPPED overlapped) {
    using namespace ce::net;
    if (!handle || overlapped) return ERROR_INVALID_PARAMETER;
    NetlinkSocket nl(RTMGRP_LINK | RTMGRP_IPV4_IFADDR);
    if (!nl.ok()) return ERROR_NOT_SUPPORTED;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event) return ERROR_NOT_ENOUGH_MEMORY;
    // The watcher holds a handle of its own to the same event, so the caller may close
    // theirs without the watcher setting whatever object takes the number next.
    HANDLE mine = ce::insert_handle(ce::lookup_handle(event));
    std::thread([fd = nl.release(), mine] {
        std::vector<char> buffer(32768);
        for (;;) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && (errno == EINTR || errno == ENOBUFS)) {
                if (errno == ENOBUFS) SetEvent(mine);  // changes were lost: say so
                continue;
            }
            if (n <= 0) break;
            bool changed = false;
            int left = static_cast<int>(n);
            for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); message_ok(h, left);
                 h = NLMSG_NEXT(h, left)) {
                switch (h->nlmsg_type) {
                    case RTM_NEWLINK:
                    case RTM_DELLINK:
                    case RTM_NEWADDR:
                    case RTM_DELADDR:
                        changed = true;
                        break;
                    default:
                        break;
                }
            }
            if (changed) SetEvent(mine);
        }
        ::close(fd);
        CloseHandle(mine);
    }).detach();
    *handle = event;
    return NO_ERROR;
}

DWORD GetAdaptersInfo(PIP_ADAPTER_INFO info, ULONG* size) {
    using namespace ce::net;
    if (!size) return ERROR_INVALID_PARAMETER;
    std::vector<Adapter> adapters;
    if (!read_adapters(adapters)) return ERROR_NOT_SUPPORTED;
    if (adapters.empty()) return ERROR_NO_DATA;
    const size_t needed = adapters.size() * sizeof(IP_ADAPTER_INFO);
    if (!info || *size < needed) {
        *size = static_cast<ULONG>(needed);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memset(info, 0, needed);
    for (size_t i = 0; i < adapters.size(); ++i) {
        const Adapter& a = adapters[i];
        IP_ADAPTER_INFO& r = info[i];
        r.Next = i + 1 < adapters.size() ? &info[i + 1] : nullptr;
        r.ComboIndex = static_cast<DWORD>(a.index);
        set_text(r.AdapterName, sizeof r.AdapterName, a.name);
        set_text(r.Description, sizeof r.Description, a.name);
        r.AddressLength =
            static_cast<UINT>(std::min<size_t>(a.hw_address.size(), sizeof r.Address));
        std::memcpy(r.Address, a.hw_address.data(), r.AddressLength);
        r.Index = static_cast<DWORD>(a.index);
        r.Type = adapter_type(a.hw_type);
        r.DhcpEnabled = dhcp_enabled(a.name);
        set_address(r.IpAddressList, a.address, a.mask);
        r.CurrentIpAddress = a.address.empty() ? nullptr : &r.IpAddressList;
        set_address(r.GatewayList, {}, {});
        set_address(r.DhcpServer, {}, {});
        set_address(r.PrimaryWinsServer, {}, {});
        set_address(r.SecondaryWinsServer, {}, {});
    }
    return NO_ERROR;
}

DWORD IpRenewAddress(PIP_ADAPTER_INDEX_MAP adapter) {
    using namespace ce::net;
    if (!adapter) return ERROR_INVALID_PARAMETER;
    std::u16string wide(adapter->Name, ce::wide_length(adapter->Name, MAX_ADAPTER_NAME));
    const std::string name = ce::to_utf8(wide);
    const int n = ++g_renewals;
    ce::log_line("Net", "address renewal requested for %s (%u) (%d)", name.c_str(),
                 static_cast<unsigned>(adapter->Index), n);
    std::function<void(ULONG, const std::string&)> hook;
    {
        std::lock_guard guard(g_hook_lock);
        hook = renew_hook();
    }
    if (hook) {
        hook(adapter->Index, name);
    } else if (const char* command = std::getenv("HEADUNIT_RENEW_COMMAND"); command && *command) {
        if (!ce::run_hook_command(command, {name}))
            ce::log_line("Net", "ERROR: cannot run the renewal command %s", command);
    } else {
        ce::log_line("Net", "Warning: no renewal hook; the address stays as it is");
    }
    return NO_ERROR;
}
