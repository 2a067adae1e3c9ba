// Handles of a module that never registers: the accessor gives up after its
// bounded wait, and every wrapper answers its operation's failure value (or
// answers the completion it was given) instead of calling through a null table.

#include "RuntimeTestSupport.h"
#include "bas/ipc_r.h"
#include "bas/timer_r.h"
#include "bas/xml_r.h"
#include "net/acceptor_r.h"
#include "net/connector_r.h"
#include "net/socket_r.h"
#include "net/udp_socket_r.h"
#include "sdk_init.h"
#include "utility/local_record_r.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The real wrappers over a uid that nothing registers (one per handle type,
// so each has its own table slot).
template <const char* Uid, template <class, class> class Ix, template <class, class, class> class Object,
          class Impl, class Vtbl>
class absent_r : public Ix<absent_r<Uid, Ix, Object, Impl, Vtbl>, Object<absent_r<Uid, Ix, Object, Impl, Vtbl>, Impl, Vtbl>> {
public:
    using Ix<absent_r, Object<absent_r, Impl, Vtbl>>::Ix;
    static constexpr const char* x_uid = Uid;
    static constexpr bool x_waits = true;
};

// The uids are named arrays because a template argument of type const char* must point to an
// object with static storage; a string literal is not accepted there. A different array also makes
// a different absent_r type, even when the other arguments are equal, as for the two timers.
constexpr char k_xml[] = "uid.test.absent.xml";
constexpr char k_event[] = "uid.test.absent.event2";
constexpr char k_timer[] = "uid.test.absent.timer";
constexpr char k_socket[] = "uid.test.absent.socket";
constexpr char k_udp[] = "uid.test.absent.udp_socket";
constexpr char k_connector[] = "uid.test.absent.connector";
constexpr char k_acceptor[] = "uid.test.absent.acceptor";
constexpr char k_record[] = "uid.test.absent.local_record";
constexpr char k_late_timer[] = "uid.test.late.timer";

using absent_xml_r = absent_r<k_xml, xml_ix, object_ix_ex, xml_t, xml_vtbl_m>;
using absent_event_r = absent_r<k_event, event2_ix, object_ix_ex, event_t, event2_vtbl_m>;
using absent_timer_r = absent_r<k_timer, timer_ix, object_ix_ex, bas::timer_t, timer_vtbl_m>;
using absent_socket_r = absent_r<k_socket, socket_ix, active_object_ix, socket_t, socket_vtbl_m>;
using absent_udp_r = absent_r<k_udp, udp_socket_ix, active_object_ix, udp_socket_t, udp_socket_vtbl_m>;
using absent_connector_r = absent_r<k_connector, connector_ix, active_object_ix, connector_t, connector_vtbl_m>;
using absent_acceptor_r = absent_r<k_acceptor, acceptor_ix, active_object_ix, acceptor_t, acceptor_vtbl_m>;
using absent_record_r = absent_r<k_record, local_record_ix, object_ix_ex, local_record_t, local_record_vtbl_m>;
using late_timer_r = absent_r<k_late_timer, timer_ix, object_ix_ex, bas::timer_t, timer_vtbl_m>;

// Shortens the lookup wait to 20 ms for each test and puts the default back afterwards. The
// setting lies outside the fixture, so without the restore the next SetUp would read 20 instead of
// 2000 and later tests in the process would keep the short bound.
class MissingModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_init();
        EXPECT_EQ(bio_slot_wait_ms(), 2000); // the library's own bound
        bio_set_slot_wait_ms(20);
    }
    void TearDown() override { bio_set_slot_wait_ms(k_bio_slot_wait_ms); }
};

TEST_F(MissingModuleTest, HandlesCannotBeMadeAndOperationsAnswerTheirFailureValues)
{
    absent_xml_r xml;
    EXPECT_FALSE(xml.x_new_instance());
    EXPECT_FALSE(xml);
    EXPECT_EQ(absent_xml_r::vtbl(), nullptr);
    EXPECT_EQ(absent_xml_r::object_vtbl(), nullptr);
    EXPECT_EQ(xml.decode_string("<a>1</a>"), -1);
    EXPECT_EQ(xml.encode_string(), nullptr);
    EXPECT_EQ(xml.get_root(), nullptr);
    EXPECT_EQ(xml.new_root("Message", "1.0", "utf-8", ""), nullptr);
    // Typed getters hand back the caller's own default; each call passes a different value, so a
    // fixed constant in a wrapper could not pass for it.
    EXPECT_EQ(xml.get_int(nullptr, -7), -7);
    EXPECT_EQ(xml.get_int64(nullptr, -8), -8);
    EXPECT_EQ(xml.get_double(nullptr, 2.5), 2.5);
    EXPECT_TRUE(xml.get_bool(nullptr, true));
    EXPECT_EQ(xml.get_attribute_int(nullptr, "a", 9), 9);
    EXPECT_EQ(xml.get_string(nullptr), nullptr);
    EXPECT_EQ(xml.child_count(nullptr), -1);
    EXPECT_FALSE(xml.remove_child(nullptr, nullptr));
    xml.set_int(nullptr, 1); // nothing to do, nothing called
    EXPECT_EQ(xml.retain(), 0);
    EXPECT_EQ(xml.release(), 0);

    absent_event_r event;
    EXPECT_FALSE(event.x_new_instance());
    EXPECT_EQ(event.wait(-1), 1); // never blocks on a missing event
    EXPECT_FALSE(event.reset());
    event.set();

    absent_record_r record;
    EXPECT_FALSE(record.x_new_instance());
    EXPECT_EQ(record.uninit(), LOCAL_E_STATE);
    EXPECT_EQ(record.record(nullptr, nullptr), LOCAL_E_STATE);

    absent_acceptor_r acceptor;
    EXPECT_FALSE(acceptor.start("127.0.0.1", 1));
    acceptor.on_accept() = bas::callback<void(socket_r)>([](socket_r) {}); // a null hook is skipped
    acceptor.close();
    EXPECT_FALSE(acceptor.get_strand());

    absent_udp_r udp;
    EXPECT_FALSE(udp.join_multicast("0.0.0.0", 1900, "239.255.255.250"));
    EXPECT_FALSE(udp.set_broadcast("0.0.0.0", 1));
}

TEST_F(MissingModuleTest, CompletionsAreAnsweredAndAnAdoptedDescriptorIsClosed)
{
    std::atomic<int> answers{0};
    std::atomic<uint32_t> send_error{0};
    std::atomic<uint32_t> recv_error{0};
    std::atomic<int> udp_error{0};
    std::atomic<int> connect_error{0};

    absent_socket_r socket;
    char bytes[4] = {};
    // Error and byte count are added into one number, so the later comparison with ENOSYS covers
    // both: a count of 4 would make the sum ENOSYS + 4. The counter is raised last, after the sum
    // is stored.
    socket.send(bytes, 4, bas::callback<void(uint32_t, uint32_t)>([&](uint32_t e, uint32_t n) {
                    send_error = e + n;
                    ++answers;
                }).get_handle());
    socket.recv_some(bytes, 4, bas::callback<void(uint32_t, uint32_t)>([&](uint32_t e, uint32_t n) {
                         recv_error = e + n;
                         ++answers;
                     }).get_handle());
    socket.send(bytes, 4, nullptr); // no completion to answer
    EXPECT_EQ(socket.write(bytes, 4), 0u);
    socket.on_error() = bas::callback<void(uint32_t)>([](uint32_t) {});

    absent_udp_r udp;
    udp.recv_from(bytes, 4, bas::callback<void(char*, int, uint32_t)>([&](char* from, int e, uint32_t) {
                                EXPECT_EQ(from, nullptr);
                                udp_error = e;
                                ++answers;
                            }).get_handle());

    absent_connector_r connector;
    socket_r target;
    // The callback gets an empty socket along with the error; connect_il, which takes no callback,
    // returns the same ENOSYS directly.
    connector.connect(target, "127.0.0.1", 1, bas::callback<void(int, socket_r)>([&](int e, socket_r s) {
                                                  EXPECT_FALSE(s);
                                                  connect_error = e;
                                                  ++answers;
                                              }).get_handle());
    EXPECT_EQ(connector.connect_il(target, "127.0.0.1", 1), ENOSYS);

    // Answers may come from another thread, hence the wait. In each callback the increment follows
    // the store of the error, so once four are counted all four error values are readable.
    ASSERT_TRUE(rt_test::wait_until([&] { return answers == 4; }));
    EXPECT_EQ(send_error, uint32_t(ENOSYS));
    EXPECT_EQ(recv_error, uint32_t(ENOSYS));
    EXPECT_EQ(udp_error, ENOSYS);
    EXPECT_EQ(connect_error, ENOSYS);

    // A descriptor handed over is closed, as when the module refuses it.
    int fds[2];
    // attach_socket takes over fds[0] even when it fails, so the test closes just fds[1]; closing
    // fds[0] here too could hit a number already reused.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(socket.attach_socket(fds[0]), ENOSYS);
    // Cleared so that a stale EBADF from an earlier call cannot satisfy the check below; fcntl
    // fails with that error on a closed descriptor.
    errno = 0;
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    ::close(fds[1]);

    // A timer that cannot be armed is simply never emitted.
    absent_timer_r timer;
    EXPECT_FALSE(timer.x_new_instance());
    // Unlike send or connect, a wait on a missing timer gives no error completion: the total stays
    // at the four answers counted above.
    timer.wait(1, bas::callback<void()>([&] { ++answers; }).get_handle());
    timer.cancel();
    EXPECT_EQ(answers, 4);
}

// Looks up the uid first with nothing registered, then registers a copy of the real timer tables
// under it and looks again. The order matters: the first lookup must fail, or the test would not
// show that a failure is retried instead of remembered.
TEST_F(MissingModuleTest, AModuleRegisteredAfterTheAccessorGaveUpIsStillFound)
{
    EXPECT_EQ(late_timer_r::vtbl(), nullptr); // gave up after the bounded wait
    // The real timer tables, registered once more under the late uid.
    static struct {
        timer_vtbl_m main;
        object_vtbl_m object;
    } late{};
    timer_vtbl_m* real = timer_r::vtbl();
    ASSERT_NE(real, nullptr);
    // Copies carry the links of the originals, so next is cleared in both before they are chained
    // anew; otherwise they would still point to whatever follows the real tables.
    late.main = *real;
    // The text has to equal k_late_timer, as it is what ties this table to late_timer_r.
    late.main.uid = bio_make_uid("uid.test.late.timer");
    late.main.next = nullptr;
    late.object = *timer_r::object_vtbl();
    late.object.next = nullptr;
    bio_append_table(&late.main, &late.main);
    bio_append_table(&late.main, &late.object);
    // Registration comes after both tables are chained. It keeps the address of late.main, as the
    // next check shows, which is why late is static: the tables must outlive the test.
    bio_register_module(&late.main);

    EXPECT_EQ(late_timer_r::vtbl(), &late.main);
    late_timer_r timer;
    ASSERT_TRUE(timer.x_new_instance());
    std::atomic<bool> fired{false};
    timer.wait(1, bas::callback<void()>([&] { fired = true; }).get_handle());
    EXPECT_TRUE(rt_test::wait_until([&] { return fired.load(); }));
    timer.release();
}

} // namespace
