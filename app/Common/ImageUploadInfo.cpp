/*
 * Turns a photo's description into JSON text, in two layouts, and puts such text into an upload
 * address through one of two templates.
 */
#include "Common/ImageUploadInfo.h"

#include "Model/StaticModel.h"
#include "Common/RecordText.h"
#include "Model/ScreenSession.h"

namespace {
std::string quoted(const std::string& s) { return RecordText::quoted(s); }
}  // namespace

std::string ImageUploadInfo::json() const {
    return RecordText::json(
        {{"ImageDescription", ImageDescription}, {"Imagetime", Imagetime}, {"Type", Type}, {"Serverid", Serverid}});
}

// Differs from json() in key order, with Serverid before Type, and in spacing: the double blanks
// are the indents left once the line breaks are gone.
std::string ImageUploadInfo::writerJson() const {
    // The writer sorts the keys.
    return "{  \"ImageDescription\" : " + quoted(ImageDescription) + ",  \"Imagetime\" : " + quoted(Imagetime) +
           ",  \"Serverid\" : " + quoted(Serverid) + ",  \"Type\" : " + quoted(Type) + "}";
}

std::string ImageUploadInfo::formA(const std::string& description) {
    return ScreenSession::url(StaticModel::returnPlistUrl("url_mywork_onlinecomplaint_img").value_or(""), {description});
}

std::string ImageUploadInfo::formB(const std::string& description) {
    return ScreenSession::url("port/ImageUpload?info=%@", {description});
}
