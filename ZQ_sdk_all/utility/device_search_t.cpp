/*
 * Guards one search engine with a recursive lock and turns calls into commands for it. init
 * creates the engine, opens it on its strand, hooks the callback and starts it with the stored
 * configuration, which is why configure has to come first. search, reset_ip and config_info then
 * send commands, and uninit detaches the engine under the lock but waits for it outside.
 */
#include "utility/device_search_t.h"

#include "utility/device_search_impl.h"

#include <cstdio>

namespace {

// Null leaves the field as it was, which is empty here; text beyond 31 characters is cut.
void copy_given(char (&field)[32], const char* text)
{
    if (text)
        std::snprintf(field, sizeof(field), "%s", text);
}

} // namespace

device_search_t::device_search_t() = default;

device_search_t::~device_search_t()
{
    uninit();
}

int device_search_t::configure(device_search_config_t config)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (engine_)
        return 1;
    config_ = config;
    return 0;
}

int device_search_t::init(_DEVICE_SEARCH_PARAM_INL param)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (engine_)
        return 1;
    _LOCAL_NET_INFO given{};
    copy_given(given.ip, param.ip);
    copy_given(given.mask, param.mask);
    copy_given(given.gateway, param.gateway);
    device_search_impl* engine = device_search_impl::create();
    if (!engine)
        return 0x1000002;
    engine->open(engine->get_strand());
    engine->hook_evt_device_search(param.callback);
    // Stored before the engine's own init runs, so after a failure uninit still finds it to
    // release, and another init returns 1 until then.
    engine_ = engine;
    int rc = engine->init(given, param.mode, param.interval, config_);
    if (rc != 0) {
        // Stays in place, closing, until uninit.
        engine->clear();
        return rc;
    }
    return 0;
}

int device_search_t::search()
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!engine_)
        return 1;
    return engine_->send(device_search_impl::k_search);
}

int device_search_t::reset_ip(_RESET_IP_INL reset)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!engine_)
        return 1;
    if (engine_->is_closing())
        return 0;
    // The arguments are stored first because the message carries only the command code.
    engine_->set_reset_ip(reset);
    return engine_->send(device_search_impl::k_reset_ip);
}

int device_search_t::config_info(_CONFIG_SN_LOT_UPDATE_INFO config)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!engine_)
        return 1;
    if (engine_->is_closing() || !config.IP || !config.IP[0])
        return 0;
    engine_->set_config_info(config);
    return engine_->send(device_search_impl::k_config);
}

int device_search_t::uninit()
{
    device_search_impl* engine;
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!engine_)
            return 1;
        engine = engine_;
        // Calls arriving during the wait below find no engine and return 1.
        engine_ = nullptr;
        engine->clear();
        engine->close();
    }
    // Outside the lock: a delivery under way may itself call into the module.
    engine->wait_delivery();
    engine->release();
    return 0;
}
