// norvikmp-pdf2zpl: a PDF shipping label turned into a thermal-printer (ZPL)
// label, followed by the invoice's item list.
//
//   norvikmp-pdf2zpl BASE64
//
// The one argument is the settings, JSON in Base64. It runs in the labels
// folder and reads "file"."from" (a PDF) and writes "file"."to" there; both
// are plain file names. Settings read:
//   "zpl"."scale"         printer dots per PDF point: the page is rendered
//                         at 72 x scale dpi (2.5: 180 dpi)
//   "zpl"."blackness"     a dot prints when its grey (Qt's qGray) is at
//                         least this percent dark: (255 - grey) x 100 >=
//                         blackness x 255
//   "zpl"."rotate"        "N", "R" (90 degrees clockwise), "I" (180), "B" (270)
//   "zpl"."canvas_scale"  the label's width and height as multiples of the
//                         rendered page's ("width", "height", at least 1):
//                         room for the item list under the page
//   "produtos"            with "columns" (text, left dot, name) and "itens"
//                         (values by column name): "header" prints the
//                         columns' texts first; then at most "maxitens"
//                         lines, "margin_top" dots under the page,
//                         "line_height" dots apart, in a "fontsize" dots font
// The label: ^XA ^CI28 ^PW ^LL, the page as one ^GFA graphic field at the
// top (centred), the item lines, ^XZ. The first page of the PDF is taken.
// Exit 0 with the label written; 1 with a message (Portuguese) on stderr
// and no label.

#include "Zpl.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <QTransform>

#include <nlohmann/json.hpp>
#include <poppler-qt6.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Json = nlohmann::ordered_json;
using namespace nmp::pdf2zpl;

// A page larger than this is not a label (and would take the memory of a poster).
constexpr int kMaxPontos = 8000;

struct TFalha : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double numero(const Json& j, const char* chave, double padrao, double minimo, double maximo)
{
    if (!j.is_object() || !j.contains(chave)) return padrao;
    const Json& v = j[chave];
    if (!v.is_number()) throw TFalha(std::string("Configuração inválida: \"") + chave + "\" deve ser um número.");
    const double d = v.get<double>();
    if (!(d >= minimo && d <= maximo))
        throw TFalha(std::string("Configuração inválida: \"") + chave + "\" fora do intervalo aceito.");
    return d;
}

std::string texto(const Json& j, const char* chave)
{
    if (!j.is_object() || !j.contains(chave)) return {};
    const Json& v = j[chave];
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    if (v.is_number()) {
        // A quantity as the operator writes it: 2, 1,5.
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", v.get<double>());
        std::string s = buf;
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
        for (char& c : s)
            if (c == '.') c = ',';
        return s;
    }
    return {};
}

// The settings name files of the labels folder only.
QString arquivoDaPasta(const Json& arquivo, const char* chave)
{
    const std::string nome = texto(arquivo, chave);
    if (nome.empty() || nome == "." || nome == ".." || nome.find_first_of("/\\:") != std::string::npos)
        throw TFalha(std::string("Configuração inválida: \"file\".\"") + chave + "\" deve ser um nome de arquivo da pasta.");
    return QString::fromStdString(nome);
}

TImagemMono renderizar(const QString& pdf, double escala, double pretura, const std::string& rotacao)
{
    if (!QFile::exists(pdf)) throw TFalha("Arquivo não encontrado: \"" + pdf.toStdString() + "\".");
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdf);
    if (!doc || doc->isLocked())
        throw TFalha("Não foi possível abrir o PDF \"" + pdf.toStdString() + "\": arquivo inválido ou protegido.");
    if (doc->numPages() < 1) throw TFalha("O PDF \"" + pdf.toStdString() + "\" não tem páginas.");
    std::unique_ptr<Poppler::Page> pagina = doc->page(0);
    if (!pagina) throw TFalha("Não foi possível ler a página do PDF \"" + pdf.toStdString() + "\".");
    const QSizeF tamanho = pagina->pageSizeF();
    if (tamanho.width() * escala > kMaxPontos || tamanho.height() * escala > kMaxPontos)
        throw TFalha("A página do PDF é grande demais para uma etiqueta.");
    // Hard edges: a dot is printed or not, and grey fringes would only
    // move the threshold's line.
    doc->setRenderHint(Poppler::Document::Antialiasing, false);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, false);
    QImage img = pagina->renderToImage(72.0 * escala, 72.0 * escala);
    if (img.isNull()) throw TFalha("Não foi possível desenhar a página do PDF \"" + pdf.toStdString() + "\".");
    if (rotacao != "N") {
        const int graus = rotacao == "R" ? 90 : rotacao == "I" ? 180 : rotacao == "B" ? 270 : -1;
        if (graus < 0) throw TFalha("Configuração inválida: \"rotate\" deve ser N, R, I ou B.");
        img = img.transformed(QTransform().rotate(graus));
    }
    img = img.convertToFormat(QImage::Format_ARGB32);
    TImagemMono r(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* linha = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // A transparent dot is paper.
            const int cinza = qAlpha(linha[x]) == 0 ? 255 : qGray(linha[x]);
            if ((255 - cinza) * 100.0 >= pretura * 255.0) r.pintar(x, y);
        }
    }
    return r;
}

std::string itens(const Json& produtos, int topo, int largura)
{
    const Json colunas = produtos.is_object() ? produtos.value("columns", Json()) : Json();
    if (!colunas.is_array() || colunas.empty()) return {};
    const int fonte = int(numero(produtos, "fontsize", 18, 4, 200));
    const int margem = int(numero(produtos, "margin_top", 30, 0, 2000));
    const int altura = int(numero(produtos, "line_height", 25, 1, 500));
    const std::size_t maximo = std::size_t(numero(produtos, "maxitens", 5, 0, 100));
    const bool cabecalho = produtos.contains("header") && produtos["header"].is_boolean() && produtos["header"].get<bool>();

    std::string r;
    int y = topo + margem;
    auto linha = [&](auto valorDe) {
        for (const Json& c : colunas) {
            const std::string t = valorDe(c);
            if (t.empty()) continue;
            const int esquerda = int(numero(c, "left", 0, 0, largura));
            // One line as wide as the label allows: a long description is cut, not wrapped over the next.
            r += "^FO" + std::to_string(esquerda) + "," + std::to_string(y) + "^A0N," + std::to_string(fonte) + "," +
                 std::to_string(fonte) + "^FB" + std::to_string(std::max(1, largura - esquerda)) + ",1,0,L,0" +
                 CampoTexto(t) + "\n";
        }
        y += altura;
    };
    if (cabecalho) linha([](const Json& c) { return texto(c, "text"); });
    const Json lista = produtos.value("itens", Json::array());
    if (!lista.is_array()) throw TFalha("Configuração inválida: \"itens\" deve ser uma lista.");
    for (std::size_t i = 0; i < lista.size() && i < maximo; ++i)
        linha([&](const Json& c) { return texto(lista[i], texto(c, "name").c_str()); });
    return r;
}

void converter(const Json& cfg)
{
    if (!cfg.is_object()) throw TFalha("Configuração inválida: objeto JSON esperado.");
    const Json arquivo = cfg.value("file", Json());
    const QString origem = arquivoDaPasta(arquivo, "from");
    const QString destino = arquivoDaPasta(arquivo, "to");
    const Json zpl = cfg.value("zpl", Json::object());
    const double escala = numero(zpl, "scale", 2.5, 0.1, 20);
    const double pretura = numero(zpl, "blackness", 50, 1, 100);
    const std::string rotacao = zpl.is_object() && zpl.contains("rotate") ? texto(zpl, "rotate") : "N";
    const Json tela = zpl.is_object() ? zpl.value("canvas_scale", Json::object()) : Json::object();
    const double fatorL = numero(tela, "width", 1, 1, 4), fatorA = numero(tela, "height", 1, 1, 4);

    const TImagemMono imagem = renderizar(origem, escala, pretura, rotacao);
    const int largura = int(std::lround(imagem.largura * fatorL));
    const int altura = int(std::lround(imagem.altura * fatorA));
    std::string saida = "^XA\n^CI28\n^PW" + std::to_string(largura) + "\n^LL" + std::to_string(altura) + "\n";
    saida += "^FO" + std::to_string((largura - imagem.largura) / 2) + ",0" + CampoGrafico(imagem) + "^FS\n";
    saida += itens(cfg.value("produtos", Json()), imagem.altura, largura);
    saida += "^XZ\n";

    // Written whole or not at all: the caller takes a label that exists for a finished one.
    QSaveFile f(destino);
    if (!f.open(QIODevice::WriteOnly) || f.write(saida.data(), qint64(saida.size())) != qint64(saida.size()) ||
        !f.commit())
        throw TFalha("Não foi possível gravar \"" + destino.toStdString() + "\": " + f.errorString().toStdString());
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        if (argc != 2) throw TFalha("Uso: norvikmp-pdf2zpl CONFIGURACAO_BASE64");
        const auto decodificado =
            QByteArray::fromBase64Encoding(QByteArray(argv[1]), QByteArray::AbortOnBase64DecodingErrors);
        if (!decodificado) throw TFalha("Argumento inválido: a configuração deve vir em Base64.");
        const Json cfg = Json::parse(decodificado.decoded.toStdString(), nullptr, false);
        if (cfg.is_discarded()) throw TFalha("Configuração inválida: o texto não é JSON.");
        converter(cfg);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "norvikmp-pdf2zpl: %s\n", e.what());
        return 1;
    }
}
