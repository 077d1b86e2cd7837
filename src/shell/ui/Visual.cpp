/*
 * Builds the program's widget style and its pictures with QPainter at run time rather than loading
 * image files. Icons are assembled by drawing each size separately into a transparent pixmap and
 * adding it to a QIcon, so small sizes are drawn sharp instead of scaled down. The background
 * painter draws straight into the caller's painter and restores that painter's state when it is
 * done.
 */
#include "shell/ui/Visual.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyleFactory>

namespace nmp::ui {

namespace {

class TEstiloNorvik : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint dica, const QStyleOption* opcao, const QWidget* widget,
                  QStyleHintReturn* retorno) const override
    {
        // Every QLineEdit in password echo mode masks with '*'; every other hint falls through to
        // the wrapped Fusion style.
        if (dica == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(dica, opcao, widget, retorno);
    }
};

// Corner radius and glyph size are fractions of lado, so each size keeps the same shape: at lado
// 16 the radius is 3.2 px and the font 11 px (int(11.2)).
QPixmap marca(int lado)
{
    QPixmap p(lado, lado);
    // The transparent fill keeps the corners outside the rounded rectangle see-through.
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x23, 0x5A, 0x94));
    g.drawRoundedRect(QRectF(0, 0, lado, lado), lado * 0.2, lado * 0.2);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(int(lado * 0.7));
    g.setFont(f);
    g.setPen(Qt::white);
    g.drawText(QRect(0, 0, lado, lado), Qt::AlignCenter, QStringLiteral("N"));
    return p;
}

}  // namespace

// QProxyStyle takes ownership of the Fusion style it is given, so only the returned proxy has to
// be owned by the caller.
QStyle* estiloPrograma() { return new TEstiloNorvik(QStyleFactory::create(QStringLiteral("Fusion"))); }

QIcon iconePrograma()
{
    QIcon i;
    for (int lado : {16, 24, 32, 48, 64, 128}) i.addPixmap(marca(lado));
    return i;
}

QIcon iconeFecharClaro()
{
    QIcon i;
    for (int lado : {16, 24, 32}) {
        QPixmap p(lado, lado);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        // Drawn on a 16-unit grid at each size's own resolution.
        g.scale(lado / 16.0, lado / 16.0);
        g.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        g.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        // Ending the painter before addPixmap makes sure all drawing is finished before the pixmap
        // is handed to the icon.
        g.end();
        i.addPixmap(p);
    }
    return i;
}

void pintarFundoPrincipal(QPainter& g, const QRect& area, const QColor& cor)
{
    // save/restore leaves the caller's font, pen and render hints as they were, since this paints
    // into the window's own painter.
    g.save();
    g.fillRect(area, cor);
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);
    // The name is drawn a shade off the fill: darker on a light fill (lightness above 160),
    // lighter on a dark one, so it stays faint on either.
    QColor tinta = cor.lightness() > 160 ? cor.darker(112) : cor.lighter(112);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSize(30);
    g.setFont(f);
    g.setPen(tinta);
    // A 50 px band starting 40 px above the area's vertical centre; the subtitle uses the same
    // band moved 46 px down.
    QRect centro(area.left(), area.center().y() - 40, area.width(), 50);
    g.drawText(centro, Qt::AlignCenter, QStringLiteral("Norvik Marketplace"));
    QFont s = QApplication::font();
    s.setPointSize(12);
    g.setFont(s);
    g.drawText(centro.translated(0, 46), Qt::AlignCenter, QStringLiteral("Integração do ERP KVR com os marketplaces"));
    g.restore();
}

}  // namespace nmp::ui
