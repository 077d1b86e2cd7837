/*
 * Counts and cuts UTF-8 text by treating every byte that is not a continuation byte as the start
 * of a character; checks validity and upper-cases through Qt's decoder and QString; trims, splits,
 * pads and replaces on plain bytes.
 */
#include "platform/Texto.h"

#include <QStringDecoder>

#include <QString>

namespace nmp::texto {

namespace {
// A continuation byte has 10 as its top two bits.
bool continuacao(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::size_t comprimento(std::string_view s)
{
    std::size_t n = 0;
    for (unsigned char c : s)
        if (!continuacao(c)) ++n;
    return n;
}

std::vector<std::string> separar(std::string_view s, char separador)
{
    std::vector<std::string> partes;
    for (std::size_t pos = 0;;) {
        const auto fim = s.find(separador, pos);
        partes.emplace_back(s.substr(pos, fim == std::string_view::npos ? std::string_view::npos : fim - pos));
        // A trailing separator gives a final empty part, so "a;" splits into "a" and "", and text
        // without one gives one part.
        if (fim == std::string_view::npos) return partes;
        pos = fim + 1;
    }
}

std::string zeros(long long n, int largura)
{
    std::string r = std::to_string(n < 0 ? -n : n);
    if (int(r.size()) < largura) r.insert(0, std::size_t(largura - int(r.size())), '0');
    // The width counts digits only: zeros(-5, 3) gives "-005".
    return n < 0 ? "-" + r : r;
}

std::string esquerda(std::string_view s, std::size_t n)
{
    std::size_t chars = 0, i = 0;
    for (; i < s.size(); ++i) {
        if (!continuacao(static_cast<unsigned char>(s[i]))) {
            // Stops at the lead byte of character n+1, so no multi-byte character is cut in half.
            if (chars == n) break;
            ++chars;
        }
    }
    return std::string(s.substr(0, i));
}

bool utf8Valido(std::string_view s)
{
    QStringDecoder decodificador(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = decodificador(QByteArrayView(s.data(), qsizetype(s.size())));
    return !decodificador.hasError();
}

std::string maiusculas(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUpper().toStdString();
}

std::string trim(std::string_view s)
{
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::string substituir(std::string s, std::string_view de, std::string_view para)
{
    if (de.empty()) return s;
    std::size_t pos = 0;
    while ((pos = s.find(de, pos)) != std::string::npos) {
        s.replace(pos, de.size(), para);
        // The search resumes after the inserted text, so a 'para' that contains 'de' is not
        // replaced again.
        pos += para.size();
    }
    return s;
}

}  // namespace nmp::texto
