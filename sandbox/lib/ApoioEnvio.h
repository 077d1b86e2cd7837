#pragma once
// What the shipping stand-ins of every marketplace read the same way: a
// value of a stored record as text, a request body as an object, the key of
// an invoice's XML.

#include "Sandbox.h"

#include <string>

namespace nmp::sandbox::envio {

inline std::string texto(const Json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return v.dump();
}

inline std::string campo(const Json& o, const char* chave)
{
    return o.is_object() && o.contains(chave) ? texto(o[chave]) : "";
}

inline Json corpoJson(Exchange& ex)
{
    Json corpo = Json::parse(ex.req.body, nullptr, false);
    return corpo.is_object() ? corpo : Json::object();
}

inline std::string chaveDoXml(const std::string& xml)
{
    auto i = xml.find("<chNFe>");
    if (i == std::string::npos) return {};
    auto f = xml.find("</chNFe>", i);
    return f == std::string::npos ? std::string() : xml.substr(i + 7, f - i - 7);
}

}  // namespace nmp::sandbox::envio
