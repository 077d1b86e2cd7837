// Draws the program's action icons at 16, 24 and 32 pixels into this folder
// (16 px beside this file, the larger sizes in "24/" and "32/"), from one
// drawing per action made on a 16-unit grid. Each size is drawn at its own
// resolution, so a button on a 150 % screen shows a 24 px drawing instead of
// a blurred enlargement of the 16 px one.
//
// The PNG files are kept in the repository and bundled through
// src/components/icones.qrc; run this again after changing a drawing:
//
//   g++ -std=c++20 -fPIC -o /tmp/desenhar_icones resources/icons/desenhar_icones.cpp \
//       $(pkg-config --cflags --libs Qt6Gui)
//   QT_QPA_PLATFORM=offscreen /tmp/desenhar_icones resources/icons

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <map>

namespace {

using Desenho = std::function<void(QPainter&)>;

// Splits a 0xRRGGBB value into three 8-bit channels by shifting and masking. Any bits above the
// lowest 24 are dropped, and the colour always comes out fully opaque.
QColor cor(int rgb) { return QColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

// These are built once at static initialisation through cor. The drawings take their fills and
// outlines from these names, so a shared part uses the same colour in every icon.
const QColor kAzul = cor(0x2f6fc6), kAzulEscuro = cor(0x1c4f96), kVerde = cor(0x2e9e48), kVerdeEscuro = cor(0x1f7535),
             kVermelho = cor(0xd83a3a), kVermelhoEscuro = cor(0xa82525), kCinza = cor(0x6b7380),
             kCinzaEscuro = cor(0x454b55), kCinzaClaro = cor(0xe8ebef), kLaranja = cor(0xef8f2f),
             kMarrom = cor(0x8a5a2b);

// Every stroke in the drawings comes from here. Round caps and joins keep line ends and corners
// rounded at all three scales, which shows most on short thick strokes such as the cross in
// "incluir" and the tick in "confirmar".
QPen traco(const QColor& c, qreal largura)
{
    QPen p(c, largura);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// A radius of 6.8 around the grid centre, plus half of the 0.9 pen, spans 1.25 to 14.75. The
// outlined disc therefore stays inside the 16-unit square.
void disco(QPainter& g, const QColor& fundo, const QColor& borda)
{
    g.setPen(traco(borda, 0.9));
    g.setBrush(fundo);
    g.drawEllipse(QPointF(8, 8), 6.8, 6.8);
}

// Turns the text into a path, measures that path's own bounding box, and shifts the box's centre
// onto (8, 8). Centring on the drawn outline rather than on font metrics keeps single glyphs like
// "?" and "i" centred on the disc. The glyphs are filled white with no outline.
void letra(QPainter& g, const QString& texto, qreal tamanho)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(1);
    f.setPointSizeF(tamanho);
    QPainterPath p;
    p.addText(0, 0, f, texto);
    QRectF r = p.boundingRect();
    g.setPen(Qt::NoPen);
    g.setBrush(Qt::white);
    g.drawPath(p.translated(8 - r.center().x(), 8 - r.center().y()));
}

// Draws the shaft from de to para, then a filled head around para. The tip sits 0.6·ponta beyond
// para along the shaft, and the two back corners lie ponta away at ±2.2 radians from that
// direction. For "exportar", (8, 11.2) to (8, 3.6) gives ang = −π/2, a tip at (8, 1.8) and corners
// near (10.4, 5.4) and (5.6, 5.4).
void seta(QPainter& g, QPointF de, QPointF para, const QColor& c, qreal largura, qreal ponta)
{
    g.setPen(traco(c, largura));
    g.drawLine(de, para);
    const qreal ang = std::atan2(para.y() - de.y(), para.x() - de.x());
    QPainterPath p;
    p.moveTo(para + QPointF(std::cos(ang), std::sin(ang)) * ponta * 0.6);
    p.lineTo(para + QPointF(std::cos(ang + 2.2), std::sin(ang + 2.2)) * ponta);
    p.lineTo(para + QPointF(std::cos(ang - 2.2), std::sin(ang - 2.2)) * ponta);
    p.closeSubpath();
    // The thin round-joined pen softens the head's corners, and the brush fills it in the shaft
    // colour.
    g.setPen(traco(c, 0.4));
    g.setBrush(c);
    g.drawPath(p);
}

// Draws an open three-sided path with no fill: down the left, across the bottom at y 14, and up
// the right. "exportar" and "importar" place their arrows over it.
void bandeja(QPainter& g)
{
    g.setPen(traco(kCinzaEscuro, 1.6));
    g.setBrush(Qt::NoBrush);
    QPainterPath p;
    p.moveTo(2, 10);
    p.lineTo(2, 14);
    p.lineTo(14, 14);
    p.lineTo(14, 10);
    g.drawPath(p);
}

// Draws a 130° arc of radius 5.5 around (8, 8), starting at inicio. Qt counts arc angles
// counter-clockwise in sixteenths of a degree. A triangular head is then added at the arc's end.
void setaCurva(QPainter& g, qreal inicio, const QColor& c)
{
    const QRectF r(2.5, 2.5, 11, 11);
    g.setPen(traco(c, 1.6));
    g.setBrush(Qt::NoBrush);
    g.drawArc(r, int(inicio * 16), int(130 * 16));
    const qreal fim = qDegreesToRadians(inicio + 130);
    // The sine term is subtracted because Qt arc angles grow upward while the y axis points down.
    // For inicio 20 the arc ends at 150°, giving about (3.24, 5.25).
    const QPointF ponto(8 + 5.5 * std::cos(fim), 8 - 5.5 * std::sin(fim));
    // tangente is the derivative of that point as the angle grows, so the tip moves 3 units
    // further along the arc. normal points away from the centre, spreading the head's base 2.4
    // units to each side.
    const QPointF tangente(-std::sin(fim), -std::cos(fim));
    const QPointF normal(std::cos(fim), -std::sin(fim));
    QPainterPath p;
    p.moveTo(ponto + tangente * 3.0);
    p.lineTo(ponto + normal * 2.4);
    p.lineTo(ponto - normal * 2.4);
    p.closeSubpath();
    g.setPen(traco(c, 0.3));
    g.setBrush(c);
    g.drawPath(p);
}

// The map is a function-local static, built on the first call and shared by every later one.
// std::map keeps the entries sorted by name, which is the order main writes them in. Each key
// becomes the PNG file name.
const std::map<QString, Desenho>& desenhos()
{
    static const std::map<QString, Desenho> d = {
        {"ajuda",
         [](QPainter& g) {
             disco(g, kAzul, kAzulEscuro);
             letra(g, QStringLiteral("?"), 9.5);
         }},
        {"info",
         [](QPainter& g) {
             disco(g, kAzul, kAzulEscuro);
             letra(g, QStringLiteral("i"), 9.5);
         }},
        {"incluir",
         [](QPainter& g) {
             disco(g, kVerde, kVerdeEscuro);
             g.setPen(traco(Qt::white, 2.0));
             g.drawLine(QPointF(8, 4.6), QPointF(8, 11.4));
             g.drawLine(QPointF(4.6, 8), QPointF(11.4, 8));
         }},
        {"excluir",
         [](QPainter& g) {
             disco(g, kVermelho, kVermelhoEscuro);
             g.setPen(traco(Qt::white, 2.0));
             g.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
             g.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
         }},
        {"cancelar",
         [](QPainter& g) {
             g.setPen(traco(kVermelho, 2.0));
             g.setBrush(Qt::NoBrush);
             g.drawEllipse(QPointF(8, 8), 5.8, 5.8);
             g.drawLine(QPointF(4.0, 12.0), QPointF(12.0, 4.0));
         }},
        {"confirmar",
         [](QPainter& g) {
             g.setPen(traco(kVerde, 2.6));
             QPainterPath p;
             p.moveTo(2.8, 8.6);
             p.lineTo(6.4, 12.0);
             p.lineTo(13.4, 3.8);
             g.drawPath(p);
         }},
        {"executar",
         [](QPainter& g) {
             QPainterPath p;
             p.moveTo(3.5, 2.5);
             p.lineTo(13.5, 8);
             p.lineTo(3.5, 13.5);
             p.closeSubpath();
             g.setPen(traco(kVerdeEscuro, 0.9));
             g.setBrush(kVerde);
             g.drawPath(p);
         }},
        {"alterar",
         [](QPainter& g) {
             // The translate and rotate apply to everything drawn after them, so the pencil is
             // laid out along the local vertical axis and comes out diagonal. desenhar gives each
             // image a new painter, so this transform never reaches other drawings.
             g.translate(8, 8);
             g.rotate(45);
             g.setPen(traco(kCinzaEscuro, 0.7));
             g.setBrush(cor(0xf2b63c));
             g.drawRect(QRectF(-1.8, -5.5, 3.6, 8.5));
             g.setBrush(cor(0xf3a0b0));
             g.drawRect(QRectF(-1.8, -7.2, 3.6, 1.7));
             QPainterPath ponta;
             ponta.moveTo(-1.8, 3.0);
             ponta.lineTo(0, 6.8);
             ponta.lineTo(1.8, 3.0);
             ponta.closeSubpath();
             g.setBrush(cor(0xf4dcb0));
             g.drawPath(ponta);
             // The graphite is drawn last, without a pen, so it covers the point of the cone.
             g.setBrush(kCinzaEscuro);
             g.setPen(Qt::NoPen);
             QPainterPath grafite;
             grafite.moveTo(-0.6, 5.5);
             grafite.lineTo(0, 6.8);
             grafite.lineTo(0.6, 5.5);
             grafite.closeSubpath();
             g.drawPath(grafite);
         }},
        {"atualizar",
         [](QPainter& g) {
             // The two 130° arcs start 180° apart, leaving a 50° gap after each head. The second
             // arc ends at 330°, near (12.76, 10.75).
             setaCurva(g, 20, kVerde);
             setaCurva(g, 200, kVerde);
         }},
        {"colunas",
         [](QPainter& g) {
             g.setPen(traco(kCinzaEscuro, 0.9));
             g.setBrush(Qt::white);
             g.drawRect(QRectF(1.5, 2.0, 13, 12));
             g.setPen(Qt::NoPen);
             g.setBrush(kAzul);
             g.drawRect(QRectF(1.9, 2.4, 12.2, 2.6));
             g.setBrush(cor(0xc9d0d9));
             g.drawRect(QRectF(4.2, 6.2, 2.0, 6.8));
             g.drawRect(QRectF(9.8, 6.2, 2.0, 6.8));
         }},
        {"configurar",
         [](QPainter& g) {
             // Steps around the circle in 16 slices of π/8, alternating radius 7.0 on even slices
             // and 5.2 on odd ones. The lineTo at the start of each slice draws the radial flank
             // where the radius changes, so the 8 even slices become teeth. Subtracting furo cuts
             // the central hole.
             QPainterPath roda;
             const int dentes = 8;
             for (int i = 0; i < dentes * 2; ++i) {
                 const qreal a0 = (i - 0.5) * M_PI / dentes, a1 = (i + 0.5) * M_PI / dentes;
                 const qreal r = (i % 2 == 0) ? 7.0 : 5.2;
                 const QPointF p0(8 + r * std::cos(a0), 8 + r * std::sin(a0));
                 const QPointF p1(8 + r * std::cos(a1), 8 + r * std::sin(a1));
                 if (i == 0)
                     roda.moveTo(p0);
                 else
                     roda.lineTo(p0);
                 roda.lineTo(p1);
             }
             roda.closeSubpath();
             QPainterPath furo;
             furo.addEllipse(QPointF(8, 8), 2.2, 2.2);
             g.setPen(traco(kCinzaEscuro, 0.7));
             g.setBrush(kCinza);
             g.drawPath(roda.subtracted(furo));
         }},
        {"enviar",
         [](QPainter& g) {
             QPainterPath asa;
             asa.moveTo(1.5, 7.5);
             asa.lineTo(14.5, 1.8);
             asa.lineTo(6.8, 9.4);
             asa.closeSubpath();
             QPainterPath corpo;
             corpo.moveTo(14.5, 1.8);
             corpo.lineTo(10.5, 14.2);
             corpo.lineTo(6.8, 9.4);
             corpo.closeSubpath();
             g.setPen(traco(kAzulEscuro, 0.8));
             g.setBrush(cor(0xdce8f7));
             // corpo is drawn after asa and shares the edge from (14.5, 1.8) to (6.8, 9.4), so it
             // covers asa where they meet. The closing line reuses the same outline pen.
             g.drawPath(asa);
             g.setBrush(cor(0x9fc0ea));
             g.drawPath(corpo);
             g.drawLine(QPointF(6.8, 9.4), QPointF(6.8, 13.6));
         }},
        {"etiqueta",
         [](QPainter& g) {
             QPainterPath p;
             p.moveTo(1.8, 2.6);
             p.lineTo(7.6, 2.6);
             p.lineTo(14.2, 9.2);
             p.lineTo(9.2, 14.2);
             p.lineTo(1.8, 6.8);
             p.closeSubpath();
             QPainterPath furo;
             furo.addEllipse(QPointF(4.6, 5.4), 1.1, 1.1);
             g.setPen(traco(cor(0xb8661c), 0.8));
             g.setBrush(kLaranja);
             // subtracted removes the hole from the filled shape, so the background shows through
             // it.
             g.drawPath(p.subtracted(furo));
         }},
        {"exportar",
         [](QPainter& g) {
             bandeja(g);
             seta(g, QPointF(8, 11.2), QPointF(8, 3.6), kVerde, 1.8, 3.0);
         }},
        {"importar",
         [](QPainter& g) {
             bandeja(g);
             // The head tip ends 0.6·3 = 1.8 past (8, 9.4), at (8, 11.2), above the tray floor at
             // 14.
             seta(g, QPointF(8, 1.8), QPointF(8, 9.4), kAzul, 1.8, 3.0);
         }},
        {"fechar",
         [](QPainter& g) {
             g.setPen(traco(cor(0x5a3a1a), 0.8));
             g.setBrush(kMarrom);
             g.drawRect(QRectF(2.4, 1.6, 6.6, 12.8));
             g.setPen(Qt::NoPen);
             g.setBrush(cor(0xf2c94c));
             g.drawEllipse(QPointF(7.6, 8.4), 0.8, 0.8);
             // The arrow starts at the edge of the brown rectangle and points right, out past it.
             seta(g, QPointF(8.6, 5.6), QPointF(13.2, 5.6), kVermelho, 1.8, 2.6);
         }},
        {"gravar",
         [](QPainter& g) {
             QPainterPath corpo;
             corpo.moveTo(1.8, 1.8);
             corpo.lineTo(12.2, 1.8);
             corpo.lineTo(14.2, 3.8);
             corpo.lineTo(14.2, 14.2);
             corpo.lineTo(1.8, 14.2);
             corpo.closeSubpath();
             g.setPen(traco(kAzulEscuro, 0.8));
             g.setBrush(kAzul);
             g.drawPath(corpo);
             // The label and the shutter are flat fills with no outline, laid over the outlined
             // body.
             g.setPen(Qt::NoPen);
             g.setBrush(cor(0xdfe6ee));
             g.drawRect(QRectF(4.4, 2.4, 6.6, 4.0));
             g.setBrush(kAzulEscuro);
             g.drawRect(QRectF(8.8, 3.0, 1.4, 2.8));
             g.setBrush(Qt::white);
             g.drawRect(QRectF(3.6, 9.0, 8.8, 4.6));
             g.setBrush(cor(0xb9c3cf));
             g.drawRect(QRectF(4.6, 10.4, 6.8, 0.9));
             g.drawRect(QRectF(4.6, 12.0, 6.8, 0.9));
         }},
        {"imprimir",
         [](QPainter& g) {
             // The order of these shapes forms the printer: the top sheet, then the body covering
             // its lower edge, then the output sheet over the body.
             g.setPen(traco(kCinzaEscuro, 0.7));
             g.setBrush(Qt::white);
             g.drawRect(QRectF(4.2, 1.6, 7.6, 4.4));
             g.setBrush(kCinza);
             g.drawRoundedRect(QRectF(1.6, 5.6, 12.8, 6.2), 1.2, 1.2);
             g.setBrush(Qt::white);
             g.drawRect(QRectF(4.2, 9.6, 7.6, 4.8));
             g.setPen(traco(kAzul, 0.8));
             g.drawLine(QPointF(5.6, 11.4), QPointF(10.4, 11.4));
             g.drawLine(QPointF(5.6, 13.0), QPointF(9.0, 13.0));
             g.setPen(Qt::NoPen);
             g.setBrush(cor(0x7fd36b));
             g.drawEllipse(QPointF(12.4, 7.4), 0.7, 0.7);
         }},
        {"log",
         [](QPainter& g) {
             QPainterPath folha;
             folha.moveTo(2.8, 1.4);
             folha.lineTo(10.0, 1.4);
             folha.lineTo(13.2, 4.6);
             folha.lineTo(13.2, 14.6);
             folha.lineTo(2.8, 14.6);
             folha.closeSubpath();
             g.setPen(traco(kCinzaEscuro, 0.8));
             g.setBrush(Qt::white);
             g.drawPath(folha);
             QPainterPath dobra;
             dobra.moveTo(10.0, 1.4);
             dobra.lineTo(10.0, 4.6);
             dobra.lineTo(13.2, 4.6);
             // dobra is an open path, but drawPath fills it as though it were closed. This gives
             // the triangular folded corner.
             g.setBrush(kCinzaClaro);
             g.drawPath(dobra);
             g.setPen(traco(kAzul, 1.0));
             // Three full-width lines are drawn, plus a shorter one above them beside the fold.
             for (qreal y : {6.6, 9.0, 11.4}) g.drawLine(QPointF(4.8, y), QPointF(11.2, y));
             g.drawLine(QPointF(4.8, 4.2), QPointF(7.8, 4.2));
         }},
        {"pesquisar",
         [](QPainter& g) {
             // The handle is drawn first, so the lens drawn next covers its inner end.
             g.setPen(traco(kMarrom, 2.6));
             g.drawLine(QPointF(9.8, 9.8), QPointF(14.0, 14.0));
             g.setPen(traco(kCinzaEscuro, 1.4));
             g.setBrush(cor(0xd6e6f7));
             g.drawEllipse(QPointF(6.4, 6.4), 4.6, 4.6);
             g.setPen(traco(Qt::white, 0.9));
             // This short white arc from 100° to 170° marks the upper left of the lens.
             g.drawArc(QRectF(3.4, 3.4, 6.0, 6.0), 100 * 16, 70 * 16);
         }},
    };
    return d;
}

QImage desenhar(const Desenho& d, int lado)
{
    // The image is filled transparent, so every pixel no drawing touches stays clear in the saved
    // PNG.
    QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    // Scaling by lado/16 maps the 16-unit grid onto the image: 1.0 for 16, 1.5 for 24 and 2.0 for
    // 32. Pen widths scale along with it, so each size is rasterised from the shapes rather than
    // resized from another image.
    g.scale(lado / 16.0, lado / 16.0);
    d(g);
    // The painter is ended before the image is returned, which finishes painting on img while it
    // is still the painter's device.
    g.end();
    return img;
}

}  // namespace

int main(int argc, char** argv)
{
    // The application object is created first because the QFont and text-to-path calls in letra
    // need a GUI application. Under the offscreen platform this works without a display.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: desenhar_icones PASTA\n");
        return 2;
    }
    const QDir pasta(QString::fromLocal8Bit(argv[1]));
    for (int lado : {16, 24, 32}) {
        // The 16 px files go straight into the given folder. Other sizes go into a subfolder named
        // by the number, for example "32".
        const QString destino = lado == 16 ? pasta.path() : pasta.filePath(QString::number(lado));
        // mkpath also creates missing parent folders. Its result is not checked, so a folder that
        // cannot be made shows up as a failed save below.
        QDir().mkpath(destino);
        for (const auto& [nome, d] : desenhos())
            if (!desenhar(d, lado).save(destino + "/" + nome + ".png")) {
                std::fprintf(stderr, "não gravou %s\n", qPrintable(nome));
                return 1;
            }
    }
    return 0;
}
