/*
 * Turns an ERP user and password into their 30-byte stored form, and derives a ten-character daily
 * support password. User and password, read as Latin-1, are each padded to ten bytes by
 * alternating with the other, then joined into a 20-byte source. Each output byte is the sum,
 * modulo 256, of the two source bytes named by the same entry of the two pick orders. The orders
 * must come from TOrdensSenha::ler, because formatarSenhaERP does not check their positions again.
 */
#include "database/SenhaERP.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace nmp::db {

namespace {

// Requires exactly 30 items. std::stoi throws on an empty or non-numeric item, and a trailing
// comma adds no item. A list counting 1 to 30 has the right length but throws at 21.
std::array<int, 30> lerOrdem(const std::string& texto)
{
    std::array<int, 30> out{};
    std::stringstream ss(texto);
    std::string item;
    std::size_t n = 0;
    while (std::getline(ss, item, ',')) {
        if (n == out.size()) throw std::invalid_argument("ordem de senha com mais de 30 posições");
        int v = std::stoi(item);
        if (v < 1 || v > 20) throw std::invalid_argument("posição de senha fora de 1 a 20");
        out[n++] = v;
    }
    if (n != out.size()) throw std::invalid_argument("ordem de senha sem 30 posições");
    return out;
}

QByteArray ansi(const std::string& utf8) { return QString::fromStdString(utf8).toLatin1(); }

// Appends 'outro' and the text itself in turn until it is longer than nine
// characters, then keeps ten.
QByteArray estender(const QByteArray& base, const QByteArray& outro)
{
    // With base "ab" and outro "xyz" the text grows to "abxyz", then "abxyzab", then "abxyzabxyz",
    // and ten bytes are kept. A base of ten or more bytes is only cut to ten.
    QByteArray r = base;
    while (r.size() <= 9) {
        r += outro;
        if (r.size() > 9) break;
        r += base;
    }
    return r.left(10);
}

}  // namespace

TOrdensSenha TOrdensSenha::ler(const std::string& ordem1, const std::string& ordem2)
{
    return {lerOrdem(ordem1), lerOrdem(ordem2)};
}

Bytes formatarSenhaERP(const std::string& usuario, const std::string& senha, const TOrdensSenha& ordens)
{
    QByteArray u = ansi(usuario), s = ansi(senha);
    if (u.isEmpty()) throw std::invalid_argument("Usuário inválido para formatação da senha");
    if (s.isEmpty()) throw std::invalid_argument("Senha inválida para formatação da senha");
    QByteArray fonte = estender(u, s) + estender(s, u);
    Bytes out(30);
    for (std::size_t i = 0; i < 30; ++i) {
        // Picks are 1-based, so pick 1 is the user's first byte and pick 11 the password's first
        // byte. Bytes 65 and 200 give (65+200)%256 = 9.
        auto a = static_cast<unsigned char>(fonte[ordens.ordem1[i] - 1]);
        auto b = static_cast<unsigned char>(fonte[ordens.ordem2[i] - 1]);
        out[i] = static_cast<unsigned char>((a + b) % 256);
    }
    return out;
}

std::string senhaSuporteDoDia(const std::string& sal, const Date& dia)
{
    char data[16];
    // Gives eight digits for a four-digit year. The 16-byte buffer holds them and the terminator.
    std::snprintf(data, sizeof data, "%04d%02d%02d", dia.year, dia.month, dia.day);
    QByteArray hex = QCryptographicHash::hash(QByteArray::fromStdString(sal + data), QCryptographicHash::Md5).toHex().toUpper();
    // The MD5 hex text has 32 characters, so this keeps characters 1–5 and 28–32.
    return (hex.left(5) + hex.right(5)).toStdString();
}

}  // namespace nmp::db
