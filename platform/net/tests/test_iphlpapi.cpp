// The IP Helper API on links the test makes in a network namespace of its own.
#include <gtest/gtest.h>
#include <net/if.h>

#include <map>
#include <string>
#include <vector>

#include "ce/error.h"
#include "ce/iphlpapi.h"
#include "ce/kernel.h"
#include "ce/registry.h"
#include "netns.h"

namespace {

using ce::net::testing::ip;

class Net : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!ce::net::testing::enter_own_namespace(&why)) GTEST_SKIP() << why;
    }
};

std::map<std::string, IP_ADAPTER_INFO> adapters_by_name() {
    std::map<std::string, IP_ADAPTER_INFO> out;
    ULONG size = 640;
    std::vector<char> buffer(size);
    DWORD rc = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        rc = GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size);
    }
    EXPECT_EQ(rc, static_cast<DWORD>(NO_ERROR));
    if (rc != NO_ERROR) return out;
    for (auto* a = reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()); a; a = a->Next) {
        IP_ADAPTER_INFO copy = *a;
        copy.Next = nullptr;
        copy.CurrentIpAddress = a->CurrentIpAddress ? &copy.IpAddressList : nullptr;
        out[a->AdapterName] = copy;
    }
    return out;
}

TEST_F(Net, TheAdapterListTellsTheSizeItNeedsAndEachAdapter) {
    ASSERT_TRUE(ip({"link", "add", "ZADUDUZU1", "type", "veth", "peer", "name", "peer0"}));
    ASSERT_TRUE(ip({"addr", "add", "169.254.1.1/16", "dev", "ZADUDUZU1"}));
    ASSERT_TRUE(ip({"addr", "add", "169.254.9.9/16", "dev", "ZADUDUZU1"}));  // a second one
    // peer0 takes its address by hand.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Comm\\peer0\\Parms\\TcpIp", 0, nullptr, 0, 0,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD off = 0;
    RegSetValueExW(key, u"EnableDHCP", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                   sizeof off);
    RegCloseKey(key);

    // Three adapters (lo, the pair) do not fit the usual first buffer; the size is told.
    std::vector<char> small(640);
    ULONG size = static_cast<ULONG>(small.size());
    EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(small.data()), &size),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, 3 * sizeof(IP_ADAPTER_INFO));
    EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    auto all = adapters_by_name();
    ASSERT_EQ(all.size(), 3u);
    const IP_ADAPTER_INFO& ncm = all["ZADUDUZU1"];
    EXPECT_EQ(ncm.Index, if_nametoindex("ZADUDUZU1"));
    EXPECT_EQ(ncm.Type, static_cast<UINT>(MIB_IF_TYPE_ETHERNET));
    EXPECT_EQ(ncm.DhcpEnabled, 1u);
    EXPECT_EQ(ncm.AddressLength, 6u);
    EXPECT_STREQ(ncm.IpAddressList.IpAddress.String, "169.254.1.1");
    EXPECT_STREQ(ncm.IpAddressList.IpMask.String, "255.255.0.0");
    ASSERT_NE(ncm.CurrentIpAddress, nullptr);

    const IP_ADAPTER_INFO& peer = all["peer0"];
    EXPECT_EQ(peer.DhcpEnabled, 0u);
    EXPECT_STREQ(peer.IpAddressList.IpAddress.String, "0.0.0.0");
    EXPECT_EQ(peer.CurrentIpAddress, nullptr);
    EXPECT_EQ(all["lo"].Type, static_cast<UINT>(MIB_IF_TYPE_LOOPBACK));
}

TEST_F(Net, TheChangeHandleIsSetOnEveryAddressAndLinkChange) {
    HANDLE change = nullptr;
    ASSERT_EQ(NotifyAddrChange(&change, nullptr), static_cast<DWORD>(NO_ERROR));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(WaitForSingleObject(change, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // Each change is seen long before the bound; the bound only keeps a broken run short.
    constexpr DWORD kBound = 10000;
    const std::vector<std::vector<std::string>> changes = {
        {"link", "add", "ZADUDUZU1", "type", "veth", "peer", "name", "peer0"},
        {"addr", "add", "169.254.1.1/16", "dev", "ZADUDUZU1"},
        {"addr", "del", "169.254.1.1/16", "dev", "ZADUDUZU1"},
        {"link", "del", "ZADUDUZU1"},
    };
    for (const auto& c : changes) {
        ASSERT_TRUE(ip(c)) << c[0] << " " << c[1];
        EXPECT_EQ(WaitForSingleObject(change, kBound), static_cast<DWORD>(WAIT_OBJECT_0))
            << c[0] << " " << c[1];
        // A change can come as several messages; what they set, the next wait takes.
        while (WaitForSingleObject(change, 100) == WAIT_OBJECT_0) {
        }
    }
    EXPECT_EQ(NotifyAddrChange(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    CloseHandle(change);
}

TEST(NetRenew, IsRecordedAndGoesOnlyToTheHook) {
    IP_ADAPTER_INDEX_MAP map{7, u"ZADUDUZU1"};
    EXPECT_EQ(IpRenewAddress(&map), static_cast<DWORD>(NO_ERROR));  // no hook: nothing done
    std::vector<std::pair<ULONG, std::string>> seen;
    ce::net::set_renew_hook(
        [&](ULONG index, const std::string& name) { seen.emplace_back(index, name); });
    EXPECT_EQ(IpRenewAddress(&map), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(IpRenewAddress(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ce::net::set_renew_hook({});
    EXPECT_EQ(ce::net::renew_requests(), 2);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, 7u);
    EXPECT_EQ(seen[0].second, "ZADUDUZU1");
}

}  // namespace
