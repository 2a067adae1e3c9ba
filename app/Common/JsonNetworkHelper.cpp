/*
 * Builds one helper on the first call and returns it to every caller.
 */
#include "Common/JsonNetworkHelper.h"

JsonNetworkHelper& JsonNetworkHelper::sharedInstance() {
    static JsonNetworkHelper shared{std::string()};
    return shared;
}
