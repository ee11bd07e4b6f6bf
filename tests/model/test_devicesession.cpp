// The device session without a window: a recording channel with the real
// connection manager and command queue on it, in start-up order, and the
// replies a gimbal would send made up by the test.

#include "model/devicesession.h"

#include "codec/cmdparams.h"
#include "codec/commandids.h"
#include "codec/framecodec.h"
#include "config/qappmodel.h"
#include "model/globaldatacache.h"
#include "model/navigationstate.h"
#include "protocol/qcmdqueue.h"
#include "protocol/qconnector.h"
#include "support/fakechannel.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using kt9test::FakeChannel;
using kt9test::LogCapture;
namespace cmd = kel::cmd;

namespace {

// Model keys for the version fields. SetUp empties each one, because the model is one process-wide
// instance and a case could otherwise pass on a value left by another.
const char* const kVersionKeys[] = {"fw_mc", "hwid_imu", "fw_imu", "loader_imu", "fw_cmu", "loader_cmu"};

// The first argument of each emission the spy recorded, in order.
std::vector<int> ints(const QSignalSpy& spy)
{
    std::vector<int> out;
    for (const QList<QVariant>& args : spy)
        out.push_back(args.at(0).toInt());
    return out;
}

QStringList texts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& args : spy)
        out << args.at(0).toString();
    return out;
}

// Which module the link reply says is in its loader.
enum class Loader { Unknown, None, MainController, Imu, Cmu };

// Wires a FakeChannel to the real connector, queue and session in start-up order. Gimbal replies
// are fed through the channel.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // qAppModel and navigationEnabled outlive each test, so both are reset before a session is
        // made.
        qAppModel& model = qAppModel::instance();
        model.setWorkState(qAppModel::kWorkIdle);
        for (const char* key : kVersionKeys)
            model.setValue(key, QString());
        navigationEnabled.store(true);
        makeSession(false);
    }
    void TearDown() override
    {
        // The session is destroyed first; then the shared state it may have changed is put back.
        m_session.reset();
        navigationEnabled.store(true);
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    }

    void makeSession(bool debug)
    {
        // The reset destroys any earlier session before the new one registers on the channel.
        m_session.reset();
        AppContext context;
        context.debugMode = debug;
        m_session = std::make_unique<DeviceSession>(context);
        // As start-up registers them: connection manager, queue, session.
        m_channel.addListener(m_session.get());
        // The window forwards the queue's end of a run.
        QObject::connect(&m_queue, &qCmdQueue::queuefinished, m_session.get(), &DeviceSession::onQueueFinished);
        // The online services are the fixture's lambdas, which record what the session asks for.
        m_session->setOnlineServices(m_online);
    }

    /// The port opens and the link reply tells the loader state.
    void plugIn(Loader loader)
    {
        // Connected is delivered before any reply. Loader::Unknown stops here, so no link reply is
        // ever seen.
        m_channel.deliver(kel::kDevEventConnected);
        switch (loader) {
        case Loader::Unknown: break;
        case Loader::None: m_channel.reply(cmd::LinkReply, 0); break;
        // The link reply's result byte tells the loader state: 0 for none, 0xFE for the main
        // controller and 0xFD for the CMU. The IMU's loader is reported by a separate ImuInLoader
        // reply after a 0 result.
        case Loader::MainController: m_channel.reply(cmd::LinkReply, 0xFE); break;
        case Loader::Cmu: m_channel.reply(cmd::LinkReply, 0xFD); break;
        case Loader::Imu:
            m_channel.reply(cmd::LinkReply, 0);
            m_channel.reply(cmd::ImuInLoader, 0);
            break;
        }
    }

    template <class R>
    void sendReply(uint16_t id, const R& data)
    {
        // The payload is a zero result byte followed by the raw bytes of R. For example,
        // ack_cmu_versions gives 1 + sizeof(ack_cmu_versions) bytes.
        uint8_t payload[1 + sizeof(R)] = {0};
        std::memcpy(payload + 1, &data, sizeof(R));
        auto frame = kel::makeFrame(id, payload, static_cast<int>(sizeof payload));
        // The channel passes frames on from their length field, so the lead-in is skipped.
        m_channel.deliver(kel::kDevEventFrame, frame.data() + kel::kLeadInSize);
    }
    // By default the IMU hardware id is 4242, the firmware 0x02000009 and the loader 0x01000003,
    // which the model shows as "4242", "2.9" and "1.3".
    void sendVersions(uint32_t mc, uint32_t imuId = 4242, uint32_t imuFirmware = 0x02000009,
                      uint32_t imuLoader = 0x01000003)
    {
        sendReply(cmd::VersionsReply, ack_versions{mc, imuId, imuFirmware, imuLoader});
    }
    void sendCmuVersions(uint32_t firmware = 0x03000001, uint32_t loader = 0x01000002)
    {
        sendReply(cmd::CmuVersionsReply, ack_cmu_versions{firmware, loader});
    }

    /// Identifiers written since `from`.
    std::vector<uint16_t> writtenSince(size_t from) const
    {
        const std::vector<uint16_t> all = m_channel.writtenIds();
        // from is clamped to the list's size, so an index past the end yields an empty list.
        return std::vector<uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
    }

    /// Queues one command so that a run is under way.
    void startARun()
    {
        auto command = std::make_unique<kel::cmd_t<vex::tagNoneParm>>(cmd::ReadGimbalSet1);
        // The unique_ptr is released only after add accepts the command; if the assertion fails,
        // the unique_ptr still frees it.
        ASSERT_TRUE(m_queue.add(command.get(), cmd::GimbalSet1Reply));
        command.release();
        m_queue.start();
        ASSERT_TRUE(m_queue.isRunning());
    }

    // The channel outlives every listener on it.
    FakeChannel m_channel;
    qConnector m_connector;
    qCmdQueue m_queue;
    // Read by the logged-in callback; tests set it to true to act as a login.
    bool m_loggedIn = false;
    // The modules the session asked to check, in order.
    std::vector<int> m_asked;
    // Counts calls to the reset service, which disconnections trigger.
    int m_resets = 0;
    // The first three services answer the login question, record module checks and count resets.
    // The other three stay empty unless a test sets them.
    OnlineServices m_online{[this] { return m_loggedIn; },
                            [this](int module) { m_asked.push_back(module); },
                            [this] { ++m_resets; },
                            nullptr,
                            nullptr,
                            nullptr};
    std::unique_ptr<DeviceSession> m_session;

    // Declared after the channel, connector and queue, so it registers the connector and queue as
    // listeners at construction, before makeSession adds the session behind them.
    struct Registered {
        Registered(FakeChannel& channel, qConnector& connector, qCmdQueue& queue)
        {
            channel.addListener(&connector);
            channel.addListener(&queue);
        }
    } m_registered{m_channel, m_connector, m_queue};
};

// ---------------------------------------------------------------- versions

struct LoaderCase {
    const char* name;
    Loader loader;
    // Expected model values; nullptr: left as it was (empty).
    const char* fwMc;
    const char* fwImu;
    const char* fwCmu;
    std::vector<int> firmwareChecks; // from the two replies and the level check, sorted
};

TEST_F(SessionTest, VersionRepliesFillModelAndCacheExceptWhatIsInItsLoader)
{
    // Each loader case shows "0" for its own module and leaves that module's flag out of the
    // checks: 0x001 for the main controller, 0x002 for the IMU and 0x100 for the CMU.
    const LoaderCase cases[] = {
        {"no loader", Loader::None, "1.7", "2.9", "3.1", {0x001, 0x002, 0x100}},
        {"main controller", Loader::MainController, "0", "2.9", "3.1", {0x002, 0x100}},
        {"IMU", Loader::Imu, "1.7", "0", "3.1", {0x001, 0x100}},
        {"CMU", Loader::Cmu, "1.7", "2.9", "0", {0x001, 0x002}},
        {"link not examined yet", Loader::Unknown, nullptr, nullptr, nullptr, {}},
    };
    for (const LoaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp and TearDown are called for each case so every case starts from a fresh session
        // and an empty model; the fixture's own calls still run around the whole loop.
        SetUp();
        kel::GlobalDataCache& cache = kel::GlobalDataCache::instance();
        // Zeroed first so that the later checks see only what this case wrote.
        cache.setModuleVersion(kel::GlobalDataCache::kMcFirmwareOffset, 0);
        cache.setModuleVersion(kel::GlobalDataCache::kCmuLoaderOffset, 0);
        QSignalSpy known(m_session.get(), &DeviceSession::versionsKnown);
        QSignalSpy checks(m_session.get(), &DeviceSession::checkFirmwareUpdates);
        plugIn(c.loader);
        // The second byte is not the device's minor level and reads as zero.
        sendVersions(0x01AB0007);
        sendCmuVersions();

        // Both version replies are announced even when the link was never examined.
        EXPECT_EQ(known.count(), 2) << "every decoded reply is announced";
        std::vector<int> asked = ints(checks);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.firmwareChecks);
        qAppModel& model = qAppModel::instance();
        EXPECT_EQ(model.value("fw_mc"), QString::fromLatin1(c.fwMc));
        EXPECT_EQ(model.value("fw_imu"), QString::fromLatin1(c.fwImu));
        EXPECT_EQ(model.value("fw_cmu"), QString::fromLatin1(c.fwCmu));
        if (c.loader == Loader::None) {
            EXPECT_EQ(model.value("hwid_imu"), "4242");
            EXPECT_EQ(model.value("loader_imu"), "1.3");
            EXPECT_EQ(model.value("loader_cmu"), "1.2");
            // With the second byte read as zero, 0x01AB0007 from the reply is cached as 0x01000007
            // and shown as "1.7".
            EXPECT_EQ(cache.moduleVersion(kel::GlobalDataCache::kMcFirmwareOffset), 0x01000007u);
            EXPECT_EQ(cache.moduleVersion(kel::GlobalDataCache::kCmuLoaderOffset), 0x01000002u);
        }
        if (c.loader == Loader::MainController) {
            EXPECT_EQ(cache.moduleVersion(kel::GlobalDataCache::kMcFirmwareOffset), 0u)
                << "the loader's version is no firmware version";
        }
        TearDown();
    }
}

TEST_F(SessionTest, DamagedVersionReplyIsIgnored)
{
    plugIn(Loader::None);
    QSignalSpy known(m_session.get(), &DeviceSession::versionsKnown);
    LogCapture logs;
    // A result byte without data is too short to decode. The session logs the reply length and
    // leaves everything unset.
    m_channel.reply(cmd::VersionsReply, 0); // a result byte and no data
    EXPECT_EQ(known.count(), 0);
    EXPECT_TRUE(m_session->firmwareCheckArmed()) << "the check waits for a real reply";
    EXPECT_TRUE(qAppModel::instance().value("fw_mc").isEmpty());
    EXPECT_TRUE(logs.contains("Ack Len:")) << logs.text();
}

// ---------------------------------------------------------------- firmware level

TEST(FirmwareLevelTest, MinorLevelDecidesBeforeHideLevel)
{
    // The result is 0 for equal levels, 1 when the device is lower and 2 when it is higher. The
    // hide level counts only when the minor levels are equal, as the "minor lower" row shows.
    const struct {
        const char* name;
        uint8_t deviceMinor, deviceHide, definedMinor, definedHide;
        int result;
    } cases[] = {
        {"same", 2, 3, 2, 3, 0},       {"minor lower", 1, 9, 2, 0, 1}, {"minor higher", 3, 0, 2, 9, 2},
        {"hide lower", 2, 1, 2, 3, 1}, {"hide higher", 2, 4, 2, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DeviceSession::compareFirmwareLevel(c.deviceMinor, c.deviceHide, c.definedMinor, c.definedHide),
                  c.result);
    }
}

TEST_F(SessionTest, FirmwareLevelCheckedOncePerConnection)
{
    // 0x01000105 is logged as (0,1) against the defined (0,0): the minor levels are equal and the
    // hide level is higher, so the result is 2.
    const struct {
        const char* name;
        uint32_t mc;
        int result;
        const char* log;
    } cases[] = {
        {"match", 0x01000007, 0, "Current device   (minor,hide):0,0"},
        {"hide level higher", 0x01000105, 2, "Current device   (minor,hide):0,1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Navigation starts disabled so that a match can be seen to enable it again.
        navigationEnabled.store(false);
        QSignalSpy results(m_session.get(), &DeviceSession::firmwareMismatch);
        QSignalSpy tips(m_session.get(), &DeviceSession::showTip);
        QSignalSpy focus(m_session.get(), &DeviceSession::focusUpgradePage);
        LogCapture logs;
        EXPECT_FALSE(m_session->firmwareCheckArmed());
        plugIn(Loader::None);
        EXPECT_TRUE(m_session->firmwareCheckArmed());
        sendVersions(c.mc);
        // A second version reply on the same connection must not be checked again.
        sendVersions(c.mc);
        EXPECT_EQ(ints(results), std::vector<int>{c.result}) << "a second reply is not checked again";
        EXPECT_FALSE(m_session->firmwareCheckArmed());
        EXPECT_TRUE(logs.contains("Software defined (minor,hide):0,0"));
        EXPECT_TRUE(logs.contains(c.log));
        if (c.result == 0) {
            EXPECT_TRUE(navigationEnabled.load());
            EXPECT_TRUE(m_queue.isEnabled());
            EXPECT_EQ(tips.count(), 0);
            EXPECT_EQ(focus.count(), 0);
        } else {
            EXPECT_FALSE(navigationEnabled.load());
            EXPECT_FALSE(m_queue.isEnabled()) << "the parameters of a mismatched firmware are not read";
            EXPECT_EQ(texts(tips), QStringList{"Main controller Firmware mis-match!"});
            EXPECT_EQ(focus.count(), 1);
        }

        // A new connection checks again and lets the queue run again.
        plugIn(Loader::None);
        EXPECT_TRUE(m_queue.isEnabled());
        sendVersions(c.mc);
        // The new connection's first reply is checked, giving the second result.
        EXPECT_EQ(results.count(), 2);
        TearDown();
    }
}

TEST_F(SessionTest, ConnectionDuringAnUpgradeArmsNothing)
{
    // The queue is off before the connection, as it is during an upgrade.
    m_queue.setEnabled(false);
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    QSignalSpy results(m_session.get(), &DeviceSession::firmwareMismatch);
    plugIn(Loader::None);
    sendVersions(0x01000105);
    EXPECT_FALSE(m_session->firmwareCheckArmed());
    EXPECT_EQ(results.count(), 0);
    EXPECT_FALSE(m_queue.isEnabled()) << "the upgrade keeps the queue off";
}

TEST_F(SessionTest, LowerFirmwareAsksForAnUpdate)
{
    QSignalSpy tips(m_session.get(), &DeviceSession::showTip);
    QSignalSpy locked(m_session.get(), &DeviceSession::navigationLocked);
    // Result 1, a lower device level, asks for an update, locks navigation and leaves the main
    // controller's check, 0x001, pending.
    m_session->onFwVersionCheck(1);
    EXPECT_EQ(texts(tips), QStringList{"Main controller Firmware mis-match!,please update you firmware!"});
    ASSERT_EQ(locked.count(), 1);
    EXPECT_TRUE(locked.at(0).at(0).toBool());
    EXPECT_EQ(m_session->pendingFirmwareChecks(), 0x001) << "the main controller's check waits for a login";
}

TEST_F(SessionTest, DebugModeDoesNotLockNavigation)
{
    makeSession(true);
    QSignalSpy tips(m_session.get(), &DeviceSession::showTip);
    QSignalSpy focus(m_session.get(), &DeviceSession::focusUpgradePage);
    // Result 2 in debug mode gives no lock, no tip and no focus, but the queue is still disabled.
    m_session->onFwVersionCheck(2);
    EXPECT_TRUE(navigationEnabled.load());
    EXPECT_FALSE(m_queue.isEnabled()) << "the queue stops retrying all the same";
    EXPECT_EQ(tips.count(), 0);
    EXPECT_EQ(focus.count(), 0);
}

// ---------------------------------------------------------------- firmware checks and login

TEST_F(SessionTest, FirmwareChecksWaitForLoginAndGoOutInFlagOrder)
{
    // Asked for before login: remembered, none lost to a later request.
    m_session->onCheckFirmUpdates(0x100);
    // Pending flags are ORed together: 0x100 | 0x001 | 0x102 = 0x103.
    m_session->onCheckFirmUpdates(0x001);
    m_session->onCheckFirmUpdates(0x102);
    EXPECT_TRUE(m_asked.empty());
    EXPECT_EQ(m_session->pendingFirmwareChecks(), 0x103);

    LogCapture logs;
    m_loggedIn = true;
    m_session->onLoginOK(0);
    // 259 is 0x103, the set of flags handed over at login.
    EXPECT_TRUE(logs.contains("onLogin OK: 259"));
    // Flag 0x001 asks for module 1, 0x002 for module 2 and 0x100 for module 12, in that order.
    EXPECT_EQ(m_asked, (std::vector<int>{1, 2, 12}));
    EXPECT_EQ(m_session->pendingFirmwareChecks(), 0);

    m_asked.clear();
    m_session->onCheckFirmUpdates(0x1FF);
    // With all nine flags, the modules go out in flag order, which is not numeric module order.
    EXPECT_EQ(m_asked, (std::vector<int>{1, 2, 4, 3, 7, 11, 9, 10, 12}));
}

TEST_F(SessionTest, NewConnectionForgetsPendingChecks)
{
    m_session->onCheckFirmUpdates(0x1FF);
    // A bare connection event, with no link reply, is enough to clear the pending flags.
    plugIn(Loader::Unknown);
    EXPECT_EQ(m_session->pendingFirmwareChecks(), 0);
}

// ---------------------------------------------------------------- serial number

// The firmware checks send the model's "sn" to the server: it must be the
// gimbal on the port now, whether or not the Info tab was ever shown.
TEST_F(SessionTest, TheSerialNumberIsReadOnEveryConnectionAndForgottenWithThePort)
{
    qAppModel& model = qAppModel::instance();
    auto sendSerial = [this](const char* serial) {
        // Zero-filled and longer than the test numbers, so strncpy leaves them NUL-terminated.
        char record[36] = {0}; // the identity record's data
        std::strncpy(record, serial, sizeof record);
        sendReply(cmd::IdentityReply, record);
    };

    model.setValue("sn", QStringLiteral("KT9-OLD"));
    size_t before = m_channel.writtenIds().size();
    plugIn(Loader::None);
    EXPECT_EQ(model.value("sn"), QString()) << "the last gimbal's number outlives the port";
    const std::vector<uint16_t> atPlugIn = writtenSince(before);
    // Exactly one identity read goes out at plug-in.
    EXPECT_EQ(std::count(atPlugIn.begin(), atPlugIn.end(), cmd::ReadIdentity), 1);
    // Asked before the parameter reads, so its answer comes before the
    // version reply that leads to the main controller's check.
    before = m_channel.writtenIds().size();
    // The load's first write is the versions read; no second identity read comes before it.
    m_session->onConnectionChanged(true);
    EXPECT_EQ(writtenSince(before).front(), cmd::ReadVersions);
    sendSerial("KT9-A-0001");
    EXPECT_EQ(model.value("sn"), "KT9-A-0001");
    // Stops the load's queue so that its reads do not disturb the next steps.
    m_queue.stop();

    m_channel.deliver(kel::kDevEventDisconnected);
    EXPECT_EQ(model.value("sn"), QString());

    // A port replaced by a newer one closes without a disconnection.
    sendSerial("KT9-A-0001");
    plugIn(Loader::None);
    // Whatever the reply sent while disconnected did, the new plug-in leaves the number empty
    // until this gimbal answers.
    EXPECT_EQ(model.value("sn"), QString());
    sendSerial("KT9-B-0002");
    EXPECT_EQ(model.value("sn"), "KT9-B-0002");

    // During an upgrade the loader is not disturbed with the question.
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    before = m_channel.writtenIds().size();
    // A connection event during an upgrade sends no identity read and leaves the number empty.
    m_channel.deliver(kel::kDevEventConnected);
    const std::vector<uint16_t> upgrading = writtenSince(before);
    EXPECT_EQ(std::count(upgrading.begin(), upgrading.end(), cmd::ReadIdentity), 0);
    EXPECT_EQ(model.value("sn"), QString());
}

// ---------------------------------------------------------------- parameter load

TEST_F(SessionTest, ConnectionLoadsFiveParametersInOrder)
{
    plugIn(Loader::None);
    const size_t before = m_channel.writtenIds().size();
    LogCapture logs;
    m_session->onConnectionChanged(true);
    // The log shows the work state (0) and the loader mode (0) that the decision was made with.
    EXPECT_TRUE(logs.contains("apploadingData -- status:0 ,isLoaderMode:0"));
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkLoading);
    // All five reads are queued at once, but each one is written only after the previous one is
    // acknowledged.
    EXPECT_EQ(m_queue.pending(), 5);

    // Acknowledged one by one, the reads go out in their order.
    for (uint16_t ack :
         {cmd::VersionsReply, cmd::CmuVersionsReply, cmd::GimbalSet1Reply, cmd::GimbalSet2Reply, cmd::CameraStateReply})
        m_channel.reply(ack);
    EXPECT_EQ(writtenSince(before), (std::vector<uint16_t>{cmd::ReadVersions, cmd::ReadCmuVersions, cmd::ReadGimbalSet1,
                                                           cmd::ReadGimbalSet2, cmd::ReadCameraState}));
    // The last acknowledgement ends the run, and the forwarded end sets the work state to idle.
    EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
    EXPECT_TRUE(logs.contains("parameter load finished: ok, work state 0")) << logs.text();
}

// As start-up wires it, the load starts inside the link reply's own delivery,
// with nothing left for the window's thread to do first; the window's
// forwarded call for that connection adds nothing. While the end of an
// earlier run is still on its way to the window, whose handling sets the work
// state, the next link reply leaves the decision to the forwarded call, so
// the two come in their old order.
TEST_F(SessionTest, LoadStartsAtTheLinkReplyUnlessAnEarlierRunsEndIsOnItsWay)
{
    // Forwarded by hand below, as the window's thread would later.
    QObject::disconnect(&m_queue, &qCmdQueue::queuefinished, m_session.get(), &DeviceSession::onQueueFinished);
    // From here on, the load starts at the link reply itself, through the connector.
    m_session->startLoadsAtLinkReply(m_connector, &m_queue);
    const auto reads = [](const std::vector<uint16_t>& ids) {
        return std::count(ids.begin(), ids.end(), cmd::ReadVersions);
    };

    // The work state may be idle already while the end is on its way: start-up
    // sets it so when the splash closes.
    for (const bool idledMeanwhile : {false, true}) {
        SCOPED_TRACE(idledMeanwhile ? "work state idled meanwhile" : "still loading");
        LogCapture logs;
        size_t before = m_channel.writtenIds().size();
        plugIn(Loader::None);
        // The link reply's delivery has already written the first read.
        EXPECT_EQ(writtenSince(before).back(), cmd::ReadVersions);
        EXPECT_TRUE(m_session->parameterLoadUnderWay());
        before = m_channel.writtenIds().size();
        m_session->onConnectionChanged(true);
        // The window's later call for the same connection writes nothing and is not logged as a
        // duplicate.
        EXPECT_TRUE(writtenSince(before).empty());
        EXPECT_FALSE(logs.contains("already started")) << logs.text();
        for (uint16_t ack : {cmd::VersionsReply, cmd::CmuVersionsReply, cmd::GimbalSet1Reply, cmd::GimbalSet2Reply,
                             cmd::CameraStateReply})
            m_channel.reply(ack);
        // The run has ended, but its end has not yet been forwarded to the session.
        ASSERT_FALSE(m_queue.isRunning());
        if (idledMeanwhile)
            qAppModel::instance().setWorkState(qAppModel::kWorkIdle);

        // Unplugged and plugged in again before the window heard of the end.
        m_channel.deliver(kel::kDevEventDisconnected);
        m_session->onConnectionChanged(false);
        before = m_channel.writtenIds().size();
        plugIn(Loader::None);
        // While that end is unforwarded, the new link reply leaves the load to the forwarded
        // connection call.
        EXPECT_EQ(reads(writtenSince(before)), 0);
        m_session->onQueueFinished(true);
        EXPECT_TRUE(logs.contains("parameter load finished: ok, work state 0")) << logs.text();
        m_session->onConnectionChanged(true);
        // The forwarded connection call now starts exactly one versions read and sets the work
        // state to loading.
        EXPECT_EQ(reads(writtenSince(before)), 1);
        EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkLoading);
        EXPECT_TRUE(m_session->parameterLoadUnderWay());
        // Stops the run and forwards its end, so the next iteration starts with no end pending.
        m_queue.stop();
        m_session->onQueueFinished(false);
        m_channel.deliver(kel::kDevEventDisconnected);
        m_session->onConnectionChanged(false);
    }

    // With the end forwarded, the next connection is taken at its link reply again.
    const size_t before = m_channel.writtenIds().size();
    plugIn(Loader::None);
    // With nothing pending, the link reply starts the load itself again.
    EXPECT_EQ(writtenSince(before).back(), cmd::ReadVersions);
    m_queue.stop();
    m_session->onQueueFinished(false);
}

TEST_F(SessionTest, NoParameterLoadInTheMainControllersLoaderOrWhileBusy)
{
    // The log shows APP_STATUS as the work state's number (0 idle, 1 upgrading, 3 resetting).
    // isLoaderMode is 1 for the main controller's loader, -1 when the link was not examined and 0
    // otherwise.
    const struct {
        const char* name;
        Loader loader;
        int state;
        const char* log;
    } cases[] = {
        {"main controller in its loader", Loader::MainController, qAppModel::kWorkIdle,
         "_loadAllParameters not invoked,APP_STATUS = 0,isLoaderMode = 1"},
        {"link not examined", Loader::Unknown, qAppModel::kWorkIdle,
         "_loadAllParameters not invoked,APP_STATUS = 0,isLoaderMode = -1"},
        {"upgrading", Loader::None, qAppModel::kWorkUpgrading,
         "_loadAllParameters not invoked,APP_STATUS = 1,isLoaderMode = 0"},
        {"resetting", Loader::None, qAppModel::kWorkResetting,
         "_loadAllParameters not invoked,APP_STATUS = 3,isLoaderMode = 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugIn(c.loader);
        qAppModel::instance().setWorkState(c.state);
        const size_t before = m_channel.writtenIds().size();
        LogCapture logs;
        m_session->onConnectionChanged(true);
        EXPECT_TRUE(logs.contains(c.log)) << logs.text();
        EXPECT_TRUE(writtenSince(before).empty());
        // Nothing is queued, and the work state stays as the case set it.
        EXPECT_EQ(m_queue.pending(), 0);
        EXPECT_EQ(qAppModel::instance().workState(), c.state);
        // Back to idle, so the next case's connection is judged only by its own loader and state.
        qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    }
}

TEST_F(SessionTest, EndOfARunSetsIdleAndReportsAReset)
{
    // Only a reset run shows a tip, and its text depends on the result. Only a load run logs as a
    // load. Every run ends idle.
    const struct {
        int state;
        bool ok;
        const char* tip; // nullptr: none
    } cases[] = {
        {qAppModel::kWorkResetting, true, " Reset OK.  "},
        {qAppModel::kWorkResetting, false, "Reset failure,please check the connection!  "},
        {qAppModel::kWorkLoading, false, nullptr},
        {qAppModel::kWorkIdle, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        qAppModel::instance().setWorkState(c.state);
        QSignalSpy tips(m_session.get(), &DeviceSession::showTip);
        LogCapture logs;
        m_session->onQueueFinished(c.ok);
        EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
        EXPECT_EQ(texts(tips), c.tip ? QStringList{c.tip} : QStringList());
        // The failed-load line appears only when the state was loading.
        EXPECT_EQ(logs.contains("parameter load finished: failed, work state 0"), c.state == qAppModel::kWorkLoading);
    }
}

// A load ends whatever its replies do, and says so: every read answered,
// none answered (each given up after its resends), or the work state set
// back to idle by somebody else while the reads were out (start-up does
// that when the splash closes).
TEST_F(SessionTest, ParameterLoadAlwaysEndsAndCountsWhatWasGivenUp)
{
    const struct {
        const char* name;
        bool answered;
        bool idledDuringLoad;
        const char* line;
    } cases[] = {
        {"answered", true, false, "parameter load finished: ok, work state 0\n"},
        {"never answered", false, false, "parameter load finished: ok, work state 0, 5 of 5 commands given up"},
        {"idled during the load", true, true, "parameter load finished: ok, work state 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plugIn(Loader::None);
        LogCapture logs;
        m_session->onConnectionChanged(true);
        ASSERT_TRUE(m_queue.isRunning());
        // Something else sets the work state to idle while the reads are out; the load must still
        // end.
        if (c.idledDuringLoad)
            qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
        if (c.answered) {
            for (uint16_t ack : {cmd::VersionsReply, cmd::CmuVersionsReply, cmd::GimbalSet1Reply, cmd::GimbalSet2Reply,
                                 cmd::CameraStateReply})
                m_channel.reply(ack);
        }
        // Up to 40 timer ticks, enough for each read to be resent and given up. The loop stops as
        // soon as the run ends.
        for (int tick = 0; tick < 40 && m_queue.isRunning(); ++tick)
            m_queue.handleTimeout();
        EXPECT_FALSE(m_queue.isRunning());
        EXPECT_FALSE(m_session->parameterLoadUnderWay());
        EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
        // An unanswered load logs how many of the five reads were given up. In the answered cases
        // the line ends right after the work state.
        EXPECT_TRUE(logs.contains(c.line)) << logs.text();
    }
}

// The disconnection is heard before the queue's end of the run, while the
// load still holds the work state; the user was locked on the upgrade page
// by a firmware mismatch (whose disabled queue ends on its next tick) or by
// a module in its loader (whose run the unplug ends).
TEST_F(SessionTest, UnplugDuringTheLoadUnlocksNavigation)
{
    // Here the disconnection must reach the session through the connector's signal, as it does at
    // start-up.
    QObject::connect(&m_connector, &qConnector::connectionChanged, m_session.get(),
                     &DeviceSession::onConnectionChanged);
    const struct {
        const char* name;
        Loader loader;
        bool mismatch;
    } cases[] = {
        {"firmware mismatch", Loader::None, true},
        {"IMU in its loader", Loader::Imu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        navigationEnabled.store(true);
        plugIn(c.loader);
        // The connection signal started the load during plug-in.
        ASSERT_EQ(qAppModel::instance().workState(), qAppModel::kWorkLoading);
        // 0x01000105 has a higher hide level, so the version check locks navigation.
        if (c.mismatch)
            sendVersions(0x01000105);
        else
            m_session->enterForceUpgrade(2);
        ASSERT_FALSE(navigationEnabled.load());

        m_channel.deliver(kel::kDevEventDisconnected);
        // In the mismatch case the disabled queue ends on a tick. In the loader case the unplug
        // ended the run.
        for (int tick = 0; tick < 40 && m_queue.isRunning(); ++tick)
            m_queue.handleTimeout();
        EXPECT_FALSE(m_queue.isRunning());
        EXPECT_EQ(qAppModel::instance().workState(), qAppModel::kWorkIdle);
        EXPECT_TRUE(navigationEnabled.load()) << "no device holds the user on the upgrade page";
    }
}

// ---------------------------------------------------------------- forced upgrade and navigation

TEST_F(SessionTest, ForcedUpgradePerModule)
{
    // Devices 1 and 4 stop a running queue, while 2 and 12 leave it running. Devices 1, 2 and 12
    // ask for a check with their own flag; device 4 gets neither a tip nor a check.
    const struct {
        int device;
        const char* tip; // nullptr: none
        std::vector<int> checks;
        bool stopsTheQueue;
    } cases[] = {
        {1, "The main controller must be upgraded !", {0x001}, true},
        {12, "The CMU must be upgraded !", {0x100}, false},
        {2, "The IMU must be upgraded !", {0x002}, false},
        {4, nullptr, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        navigationEnabled.store(true);
        startARun();
        QSignalSpy focus(m_session.get(), &DeviceSession::focusUpgradePage);
        QSignalSpy forced(m_session.get(), &DeviceSession::forceUpgrade);
        QSignalSpy tips(m_session.get(), &DeviceSession::showTip);
        QSignalSpy checks(m_session.get(), &DeviceSession::checkFirmwareUpdates);
        LogCapture logs;
        m_session->enterForceUpgrade(c.device);
        EXPECT_EQ(focus.count(), 1);
        EXPECT_FALSE(navigationEnabled.load());
        EXPECT_EQ(ints(forced), std::vector<int>{c.device});
        EXPECT_EQ(texts(tips), c.tip ? QStringList{c.tip} : QStringList());
        EXPECT_EQ(ints(checks), c.checks);
        EXPECT_EQ(m_queue.isRunning(), !c.stopsTheQueue);
        EXPECT_TRUE(logs.contains("enter Force Upgrade..."));
        m_queue.stop();
    }

    // During an upgrade the user is kept on the upgrade page, nothing else.
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    navigationEnabled.store(true);
    startARun();
    QSignalSpy focus(m_session.get(), &DeviceSession::focusUpgradePage);
    QSignalSpy forced(m_session.get(), &DeviceSession::forceUpgrade);
    QSignalSpy tips(m_session.get(), &DeviceSession::showTip);
    m_session->enterForceUpgrade(1);
    EXPECT_EQ(focus.count(), 1);
    EXPECT_FALSE(navigationEnabled.load());
    // During an upgrade there is no forceUpgrade emission and no tip, and the queue keeps running.
    EXPECT_EQ(forced.count(), 0);
    EXPECT_EQ(tips.count(), 0);
    EXPECT_TRUE(m_queue.isRunning());
    m_queue.stop();
}

TEST_F(SessionTest, DisconnectionUnlocksNavigationUnlessUpgrading)
{
    navigationEnabled.store(false);
    qAppModel::instance().setWorkState(qAppModel::kWorkUpgrading);
    m_session->onConnectionChanged(false);
    EXPECT_FALSE(navigationEnabled.load()) << "an upgrade keeps the user where he is";
    // The reset service runs on every disconnection, even during an upgrade.
    EXPECT_EQ(m_resets, 1);

    qAppModel::instance().setWorkState(qAppModel::kWorkIdle);
    QSignalSpy locked(m_session.get(), &DeviceSession::navigationLocked);
    m_session->onConnectionChanged(false);
    EXPECT_TRUE(navigationEnabled.load());
    ASSERT_EQ(locked.count(), 1);
    // Outside an upgrade, a disconnection emits navigationLocked(false).
    EXPECT_FALSE(locked.at(0).at(0).toBool());
    EXPECT_EQ(m_resets, 2) << "the server client may check every module again";
}

TEST_F(SessionTest, ServerConfigurationRetriedTwiceThenOffline)
{
    int fetches = 0;
    int logins = 0;
    m_online.fetchServerConfig = [&] { ++fetches; };
    // Automatic logins add 1 and manual ones add 100, so the sum tells which kind was shown.
    m_online.showLogin = [&](bool automatic) { logins += automatic ? 1 : 100; };
    m_session->setOnlineServices(m_online);

    m_session->requestServerConfig();
    // A second request while the first is out does not fetch again.
    m_session->requestServerConfig();
    EXPECT_EQ(fetches, 1) << "asked for once";
    EXPECT_FALSE(m_session->openLogin()) << "no configuration yet";
    EXPECT_EQ(logins, 0);

    LogCapture logs;
    // Four calls with 1 bring two more fetches, three in all, and then a single offline log line,
    // even though there were four calls.
    for (int i = 0; i < 4; ++i)
        m_session->doAutoLogin(1);
    EXPECT_EQ(fetches, 3);
    EXPECT_EQ(logs.text(), "Cann't get Server config, offline...\n");

    // With 0, the stored account is tried through one automatic login.
    m_session->doAutoLogin(0);
    EXPECT_EQ(logins, 1) << "a fetched configuration tries the stored account";
    m_loggedIn = true;
    // Once logged in, another call with 0 shows no login.
    m_session->doAutoLogin(0);
    EXPECT_EQ(logins, 1) << "nobody to log in";
}

} // namespace
