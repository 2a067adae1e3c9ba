#include "bas/asio_strand_t.h"

#include "bas/asio_svc_t.h"
#include "bas/callback.h"
#include "bas/callback_pool.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

asio_strand_t::asio_strand_t()
    : svc_(asio_svc_instance()), strand_(boost::asio::make_strand(svc_->io_service()))
{
    svc_->inc_strand();
}

asio_strand_t::~asio_strand_t()
{
    svc_->dec_strand();
}

namespace {

// The handler a strand post queues. Its operation comes from the callback
// pool rather than the heap: made on the posting thread, freed on a service
// thread, like the callback it carries.
struct strand_job_t {
    using allocator_type = bas::detail::pool_allocator<void>;

    bas::callback<void()> job;
    // The strand's identity only, to tell its own callbacks from callbacks
    // that carry another strand; the handler never touches the strand.
    const void* self;

    allocator_type get_allocator() const noexcept { return {}; }

    void operator()() const
    {
        strand_r own = job.get_strand();
        if (!own || own.x_self() == self)
            job.i_call_own();
        else
            job.emit(); // on to the callback's own strand
    }
};

} // namespace

// Counts a post around its queueing; returns its mark (see x_post_marked).
// A post is alone when every post begun before it has been queued already.
// The queued job may drop the strand's last reference on a service thread
// before this returns: the strand is held until its count is done.
template <class Queue>
uint64_t asio_strand_t::i_counted(Queue queue)
{
    retain();
    const uint64_t mine = __atomic_add_fetch(&begun_, 1, __ATOMIC_ACQ_REL);
    const bool alone = __atomic_load_n(&ended_, __ATOMIC_ACQUIRE) == mine - 1;
    queue();
    __atomic_add_fetch(&ended_, 1, __ATOMIC_RELEASE);
    release(); // may be the last
    return alone ? mine : 0;
}

void asio_strand_t::post(callback_m* cb)
{
    if (!cb)
        return;
    i_counted([&] { boost::asio::post(strand_, strand_job_t{bas::callback<void()>(cb), this}); });
}

uint64_t asio_strand_t::x_post_marked(callback_m* cb)
{
    if (!cb)
        return 0;
    return i_counted([&] { boost::asio::post(strand_, strand_job_t{bas::callback<void()>(cb), this}); });
}

void asio_strand_t::x_dispatch(callback_m* cb)
{
    if (!cb)
        return;
    i_counted([&] {
        if (svc_->running_in_this_thread())
            boost::asio::dispatch(strand_, strand_job_t{bas::callback<void()>(cb), this});
        else
            boost::asio::post(strand_, strand_job_t{bas::callback<void()>(cb), this});
    });
}

namespace {

void strand_post(asio_strand_t* strand, callback_m* cb)
{
    strand->post(cb);
}

void strand_set_threads_count(int n)
{
    if (asio_svc_t* svc = asio_svc_instance())
        svc->run(n);
}

void strand_stop_service()
{
    asio_svc_destroy_instance();
}

bio_table_set_t<strand_vtbl_m> g_strand_tables;

} // namespace

void strand_module_register()
{
    bio_register_tables<asio_strand_t>(g_strand_tables, strand_r::x_uid, [](strand_vtbl_m& m) {
        m.post = &strand_post;
        m.set_threads_count = &strand_set_threads_count;
        m.stop_service = &strand_stop_service;
    });
}

namespace {
int g_strand_registered = _autorun_help_get_result_(strand_module_register);
}

strand_service::strand_service(int threads)
{
    // sdk_init may run from another unit's static initialiser before this
    // unit's own registration; registering again is ignored otherwise.
    if (!strand_r::vtbl())
        strand_module_register();
    strand_r::set_threads_count(threads);
}
