// Pictures drawn into a PDF as stand-ins, for the picture swap of the PDF
// passes (platform/pdf/PdfFilter.h) to replace with the stored rows: Qt 6.4
// offers no other way to put pre-encoded pictures into its output.
#pragma once

#include <QByteArrayView>
#include <QImage>
#include <map>
#include <memory>
#include <vector>

namespace orv {

class Picture;

// Pictures drawn into a PDF as stand-ins: a tiny picture per stored picture
// that Qt encodes at no cost, swapped for the stored rows once the PDF is
// complete. Painting asks it what to draw for each picture.
class PdfPictures {
public:
    // `swap`: draw stand-ins (false draws every picture's own pixels, Qt encoding them).
    explicit PdfPictures(bool swap);
    // What to draw for `picture`: its stand-in, or its pixels when it has no
    // stored rows or swapping is off.
    const QImage& ToDraw(const std::shared_ptr<const Picture>& picture);
    bool Drawn() const { return !standIns_.empty(); }

    // The picture whose stand-in `data` (Qt's stream of a 4 x 1 picture, deflated) is; null when none.
    const Picture* StandInOf(QByteArrayView data) const;
    int StandIns() const { return int(standIns_.size()); }

private:
    struct StandIn {
        std::shared_ptr<const Picture> picture;
        QImage image;
    };
    bool swap_;
    std::vector<StandIn> standIns_;
    std::map<const Picture*, int> index_;
};

} // namespace orv
