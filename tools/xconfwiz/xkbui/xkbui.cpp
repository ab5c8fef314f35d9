// The keyboard drawing layer: the view is a list of filled and outlined
// polygons in pixels, made from the geometry once, drawn on request.
#include "xkbui.h"

#include <math.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

struct KXUI_polygon {
    std::vector<XPoint> points; // closed: the first point again at the end
    bool filled;
    unsigned long fill;
    bool outlined;
    unsigned long outline;
};

struct KXUI_view {
    Display *display;
    Drawable drawable;
    GC gc;
    Colormap colormap;
    std::vector<unsigned long> allocated;
    std::vector<KXUI_polygon> polygons;
};

namespace {

// Where a point of one part of the geometry lies on the drawable: the part's
// origin and turn within the geometry, then the one scale as a fraction.
struct Frame {
    double x = 0, y = 0, cosine = 1, sine = 0;

    // The frame of a part placed at (left, top) of this one, turned by angle
    // tenths of a degree about that point.
    Frame inner(int left, int top, int angle) const
    {
        Frame f;
        f.x = x + left * cosine - top * sine;
        f.y = y + left * sine + top * cosine;
        // Right angles exactly, so that a part turned by one stays on whole
        // units and its edges fall on the pixels they should.
        int tenths = ((angle % 3600) + 3600) % 3600;
        static const int rightAngles[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        double c, s;
        if (tenths % 900 == 0) {
            c = rightAngles[tenths / 900][0];
            s = rightAngles[tenths / 900][1];
        } else {
            c = cos(tenths * M_PI / 1800.0);
            s = sin(tenths * M_PI / 1800.0);
        }
        f.cosine = cosine * c - sine * s;
        f.sine = sine * c + cosine * s;
        return f;
    }
};

struct Builder {
    KXUI_view *view;
    const XkbGeometryRec *geom;
    long scaleNum, scaleDen;
    int originX, originY;
    std::map<std::string, unsigned long> pixels;

    // Rounded down, as a point of the geometry maps to the pixel it falls in.
    short scaled(double units, int origin) const
    {
        return static_cast<short>(origin + floor(units * scaleNum / scaleDen));
    }

    XPoint place(const Frame &f, int x, int y) const
    {
        XPoint p;
        p.x = scaled(f.x + x * f.cosine - y * f.sine, originX);
        p.y = scaled(f.y + x * f.sine + y * f.cosine, originY);
        return p;
    }

    unsigned long pixel(const XkbColorRec *colour)
    {
        const char *name = colour && colour->spec ? colour->spec : "";
        auto known = pixels.find(name);
        if (known != pixels.end())
            return known->second;
        XColor screenColour, exact;
        unsigned long value = BlackPixel(view->display, DefaultScreen(view->display));
        if (*name && XAllocNamedColor(view->display, view->colormap, name, &screenColour, &exact)) {
            value = screenColour.pixel;
            view->allocated.push_back(value);
        }
        pixels[name] = value;
        return value;
    }

    unsigned long colourAt(int index)
    {
        return pixel(index >= 0 && index < geom->num_colors ? &geom->colors[index] : nullptr);
    }

    // An outline of one point is the rectangle from the origin to it; of two,
    // the rectangle they span; of more, the polygon through them.
    std::vector<XPoint> outlinePoints(const Frame &f, const XkbOutlineRec &o) const
    {
        std::vector<XPoint> points;
        if (o.num_points == 1 || o.num_points == 2) {
            int x1 = o.num_points == 1 ? 0 : o.points[0].x, y1 = o.num_points == 1 ? 0 : o.points[0].y;
            int x2 = o.points[o.num_points - 1].x, y2 = o.points[o.num_points - 1].y;
            points = {place(f, x1, y1), place(f, x2, y1), place(f, x2, y2), place(f, x1, y2)};
        } else {
            for (int i = 0; i < o.num_points; i++)
                points.push_back(place(f, o.points[i].x, o.points[i].y));
        }
        if (!points.empty())
            points.push_back(points.front());
        return points;
    }

    void addShape(const Frame &f, int shapeIndex, bool filled, unsigned long fill, bool outlined,
                  unsigned long outline)
    {
        if (shapeIndex < 0 || shapeIndex >= geom->num_shapes)
            return;
        const XkbShapeRec &shape = geom->shapes[shapeIndex];
        const XkbOutlineRec *o = shape.primary ? shape.primary : shape.num_outlines ? &shape.outlines[0] : nullptr;
        if (!o || o->num_points == 0)
            return;
        view->polygons.push_back({outlinePoints(f, *o), filled, fill, outlined, outline});
    }

    void addDoodad(const Frame &outer, const XkbDoodadRec &d)
    {
        Frame f = outer.inner(d.any.left, d.any.top, d.any.angle);
        switch (d.any.type) {
        case XkbSolidDoodad:
            addShape(f, d.shape.shape_ndx, true, colourAt(d.shape.color_ndx), false, 0);
            break;
        case XkbOutlineDoodad:
            addShape(f, d.shape.shape_ndx, false, 0, true, colourAt(d.shape.color_ndx));
            break;
        case XkbIndicatorDoodad:
            addShape(f, d.indicator.shape_ndx, true, colourAt(d.indicator.off_color_ndx), false, 0);
            break;
        default: // text and logo doodads are not drawn
            break;
        }
    }

    // Keys follow each other along the row: each after its gap, the next
    // one at the far edge of its shape's bounds.
    void addRow(const Frame &section, const XkbRowRec &row)
    {
        unsigned long label = pixel(geom->label_color);
        int pos = 0;
        for (int k = 0; k < row.num_keys; k++) {
            const XkbKeyRec &key = row.keys[k];
            if (key.shape_ndx >= geom->num_shapes)
                continue;
            const XkbBoundsRec &bounds = geom->shapes[key.shape_ndx].bounds;
            pos += key.gap;
            Frame f = row.vertical ? section.inner(row.left, row.top + pos, 0) : section.inner(row.left + pos, row.top, 0);
            addShape(f, key.shape_ndx, true, colourAt(key.color_ndx), true, label);
            pos += row.vertical ? bounds.y2 : bounds.x2;
        }
    }

    void addSection(const Frame &outer, const XkbSectionRec &s)
    {
        Frame f = outer.inner(s.left, s.top, s.angle);
        std::vector<const XkbDoodadRec *> doodads;
        for (int i = 0; i < s.num_doodads; i++)
            doodads.push_back(&s.doodads[i]);
        std::stable_sort(doodads.begin(), doodads.end(),
                         [](const XkbDoodadRec *a, const XkbDoodadRec *b) { return a->any.priority < b->any.priority; });
        for (int r = 0; r < s.num_rows; r++)
            addRow(f, s.rows[r]);
        for (const XkbDoodadRec *d : doodads)
            addDoodad(f, *d);
    }

    // The geometry's doodads and sections in one order of priority; at equal
    // priority a section comes before a doodad and each keeps its own order.
    void addAll()
    {
        struct Item {
            int priority;
            const XkbSectionRec *section;
            const XkbDoodadRec *doodad;
        };
        std::vector<Item> items;
        for (int i = 0; i < geom->num_sections; i++)
            items.push_back({geom->sections[i].priority, &geom->sections[i], nullptr});
        for (int i = 0; i < geom->num_doodads; i++)
            items.push_back({geom->doodads[i].any.priority, nullptr, &geom->doodads[i]});
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.priority < b.priority; });

        Frame top;
        unsigned long base = pixel(geom->base_color);
        std::vector<XPoint> bounds = {place(top, 0, 0), place(top, geom->width_mm, 0),
                                      place(top, geom->width_mm, geom->height_mm), place(top, 0, geom->height_mm)};
        bounds.push_back(bounds.front());
        view->polygons.push_back({bounds, true, base, false, 0});
        for (const Item &item : items) {
            if (item.section)
                addSection(top, *item.section);
            else
                addDoodad(top, *item.doodad);
        }
    }
};

} // namespace

KXUI_view *kxuiViewInit(Display *display, Drawable drawable, int width, int height, const XkbDescRec *xkb,
                        const KXUI_viewOptions *options)
{
    unsigned long present = options ? options->present : 0;
    if (present & KXUI_WidthMask)
        width = options->width;
    if (present & KXUI_HeightMask)
        height = options->height;
    const XkbGeometryRec *geom = xkb ? xkb->geom : nullptr;
    if (!display || !geom || geom->width_mm == 0 || geom->height_mm == 0 || width <= 0 || height <= 0)
        return nullptr;
    int marginWidth = present & KXUI_MarginWidthMask ? options->marginWidth : 0;
    int marginHeight = present & KXUI_MarginHeightMask ? options->marginHeight : 0;
    long usableWidth = std::max(0, width - 2 * marginWidth), usableHeight = std::max(0, height - 2 * marginHeight);

    KXUI_view *view = new KXUI_view;
    view->display = display;
    view->drawable = drawable;
    view->colormap = present & KXUI_ColormapMask ? options->colormap : DefaultColormap(display, DefaultScreen(display));
    view->gc = XCreateGC(display, drawable, 0, nullptr);

    Builder b{view, geom, usableWidth, geom->width_mm, 0, 0, {}};
    // The smaller fit: usableHeight / height_mm < usableWidth / width_mm.
    if (usableHeight * geom->width_mm < usableWidth * geom->height_mm) {
        b.scaleNum = usableHeight;
        b.scaleDen = geom->height_mm;
    }
    b.originX = (present & KXUI_XOffsetMask ? options->xOffset : 0) + marginWidth;
    b.originY = (present & KXUI_YOffsetMask ? options->yOffset : 0) + marginHeight;
    b.addAll();
    return view;
}

void kxuiDrawView(const KXUI_view *view)
{
    if (!view)
        return;
    for (const KXUI_polygon &p : view->polygons) {
        // The polygon array is not changed by either request.
        XPoint *points = const_cast<XPoint *>(p.points.data());
        int count = static_cast<int>(p.points.size());
        if (p.filled) {
            XSetForeground(view->display, view->gc, p.fill);
            XFillPolygon(view->display, view->drawable, view->gc, points, count - 1, Complex, CoordModeOrigin);
        }
        if (p.outlined) {
            XSetForeground(view->display, view->gc, p.outline);
            XDrawLines(view->display, view->drawable, view->gc, points, count, CoordModeOrigin);
        }
    }
}

void kxuiFreeView(KXUI_view *view)
{
    if (!view)
        return;
    if (!view->allocated.empty())
        XFreeColors(view->display, view->colormap, view->allocated.data(), static_cast<int>(view->allocated.size()), 0);
    XFreeGC(view->display, view->gc);
    delete view;
}
