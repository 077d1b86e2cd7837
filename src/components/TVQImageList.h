#pragma once
// A collection of 16 x 16 images, each under an action name ("incluir",
// "gravar", ...), from which buttons take their icons. Names are looked up
// without regard to case.
//
// Lifetime rules: a list is a QObject owned by its parent (usually the
// screen); buttons keep a guarded pointer to it and lose their icon when it
// goes. standard() belongs to the application object and lives as long as
// it does.

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace nmp::ui {

class TVQImageList : public QObject {
    Q_OBJECT

public:
    static constexpr int Tamanho = 16;  // width and height of every image

    explicit TVQImageList(QObject* parent = nullptr);

    /// The list of every action icon bundled with the program (see
    /// icones.qrc). Created on first use; needs a QGuiApplication.
    static TVQImageList* standard();

    /// Adds 'imagem' under 'acao', replacing the image already under that
    /// name (in any case). An image of another size is scaled to fit 16 x 16
    /// with its proportions and centred. Throws std::invalid_argument for an
    /// empty name or a null image.
    void addImage(const QString& acao, const QImage& imagem);
    /// Reads a PNG (or any image Qt reads) and adds it; throws
    /// std::runtime_error naming the file when it cannot be read.
    void addFile(const QString& acao, const QString& caminho);
    /// Adds every PNG of a folder (a resource folder too) under its base name.
    void addFolder(const QString& pasta);
    void clear();

    int count() const { return static_cast<int>(itens_.size()); }
    /// Position of the action, -1 when the list has no such name.
    int indexOf(const QString& acao) const;
    bool contains(const QString& acao) const { return indexOf(acao) >= 0; }
    /// Names in the order they were first added, as they were spelled then.
    QStringList names() const;
    /// Null image / null icon for an unknown name.
    QImage image(const QString& acao) const;
    QIcon icon(const QString& acao) const;

signals:
    /// An image was added, replaced or removed.
    void changed();

private:
    struct Item {
        QString nome;
        QImage imagem;
    };
    std::vector<Item> itens_;
    QHash<QString, int> porNome_;  // case-folded name -> position in itens_
};

}  // namespace nmp::ui
