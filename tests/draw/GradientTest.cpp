// Descriptor colours, gradient ramps and gradient shapes, worked by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "DescriptorWriter.h"
#include "draw/Colour.h"
#include "draw/Gradient.h"
#include "psd/ByteReader.h"
#include "psd/Descriptor.h"

namespace liro::draw {
namespace {

psd::Descriptor Read(const test::DescriptorWriter& writer) {
    const std::vector<uint8_t> bytes = writer.Bytes(false);
    psd::ByteReader reader(bytes.data(), bytes.size(), "test", 0, bytes.size(), "descriptor", "descriptor");
    return psd::ReadDescriptor(reader);
}

TEST(ColourTest, EachColourSpaceADescriptorNamesGivesItsRgb) {
    struct Case {
        const char* what;
        test::DescriptorWriter colour;
        Rgb expected;
    };
    const Case cases[] = {
        {"RGB 0-255", std::move(test::DescriptorWriter("RGBC").Double("Rd  ", 255).Double("Grn ", 51).Double("Bl  ", 0).End()), {1, 0.2, 0}},
        {"RGB floats", std::move(test::DescriptorWriter("RGBC").Double("redFloat", 0.5).Double("greenFloat", 0.25).Double("blueFloat", 1).End()), {0.5, 0.25, 1}},
        {"HSB green at half brightness", std::move(test::DescriptorWriter("HSBC").UnitFloat("H   ", "#Ang", 120).Double("Strt", 100).Double("Brgh", 50).End()), {0, 0.5, 0}},
        {"HSB hue past a turn", std::move(test::DescriptorWriter("HSBC").UnitFloat("H   ", "#Ang", 480).Double("Strt", 100).Double("Brgh", 100).End()), {0, 1, 0}},
        {"CMYK magenta and yellow ink", std::move(test::DescriptorWriter("CMYC").Double("Cyn ", 0).Double("Mgnt", 100).Double("Ylw ", 100).Double("Blck", 0).End()), {1, 0, 0}},
        {"CMYK half black over cyan", std::move(test::DescriptorWriter("CMYC").Double("Cyn ", 100).Double("Mgnt", 0).Double("Ylw ", 0).Double("Blck", 50).End()), {0, 0.5, 0.5}},
        {"Lab white", std::move(test::DescriptorWriter("LbCl").Double("Lmnc", 100).Double("A   ", 0).Double("B   ", 0).End()), {1, 1, 1}},
        {"Lab black", std::move(test::DescriptorWriter("LbCl").Double("Lmnc", 0).Double("A   ", 0).Double("B   ", 0).End()), {0, 0, 0}},
        {"gray 25 % black", std::move(test::DescriptorWriter("Grsc").Double("Gry ", 25).End()), {0.75, 0.75, 0.75}},
        {"book colour by its Lab value", std::move(test::DescriptorWriter("BkCl").Text("Bk  ", u"PANTONE").Text("Nm  ", u"White").Long("bookID", 3000).Double("Lmnc", 100).Double("A   ", 0).Double("B   ", 0).End()), {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Rgb> rgb = ColourOf(Read(c.colour));
        ASSERT_TRUE(rgb.has_value());
        EXPECT_NEAR(rgb->r, c.expected.r, 0.004);
        EXPECT_NEAR(rgb->g, c.expected.g, 0.004);
        EXPECT_NEAR(rgb->b, c.expected.b, 0.004);
    }
    std::string problem;
    EXPECT_FALSE(ColourOf(Read(std::move(test::DescriptorWriter("UnkC").Double("Xyz ", 1).End())), &problem));
    EXPECT_NE(problem.find("UnkC"), std::string::npos);
}

// Black to white (or opaque to clear), two stops, `midpoint` between them.
Gradient TwoStops(GradientInterpolation method, double smoothness, double midpoint = 0.5) {
    Gradient gradient;
    gradient.interpolation = method;
    gradient.smoothness = smoothness;
    gradient.colours = {{0, 0.5, {0, 0, 0}}, {1, midpoint, {1, 1, 1}}};
    gradient.opacities = {{0, 0.5, 1}, {1, midpoint, 0}};
    return gradient;
}

TEST(GradientTest, EachInterpolationBlendsTwoStopsAsWorkedByHand) {
    struct Case {
        const char* what;
        Gradient gradient;
        double t;
        double grey;     // the colour's channels
        double opacity;
    };
    const Case cases[] = {
        {"classic, no smoothness: straight", TwoStops(GradientInterpolation::Classic, 0), 0.25, 0.25, 0.75},
        {"classic, full smoothness: mean of straight and smoothstep", TwoStops(GradientInterpolation::Classic, 1), 0.25, 0.203125, 0.796875},
        {"classic, midpoint at a quarter: half way there", TwoStops(GradientInterpolation::Classic, 0, 0.25), 0.25, 0.5, 0.5},
        {"classic, midpoint at a quarter, beyond it", TwoStops(GradientInterpolation::Classic, 0, 0.25), 0.625, 0.75, 0.25},
        {"linear: half the light", TwoStops(GradientInterpolation::Linear, 1), 0.5, 0.735357, 0.5},
        {"linear, smoothness eases it too", TwoStops(GradientInterpolation::Linear, 1), 0.25, 0.488026, 0.796875},
        {"perceptual: half the lightness", TwoStops(GradientInterpolation::Perceptual, 1), 0.5, 0.388572, 0.5},
        {"before the first stop: its colour", TwoStops(GradientInterpolation::Classic, 1), -3, 0, 1},
        {"past the last stop: its colour", TwoStops(GradientInterpolation::Classic, 1), 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Rgba at = c.gradient.At(c.t);
        EXPECT_NEAR(at.r, c.grey, 1e-4);
        EXPECT_NEAR(at.g, c.grey, 1e-4);
        EXPECT_NEAR(at.b, c.grey, 1e-4);
        EXPECT_NEAR(at.a, c.opacity, 1e-4);
    }
}

TEST(GradientTest, StopsAreReadFromTheDescriptorInLocationOrder) {
    test::DescriptorWriter grdn("Grdn");
    grdn.Text("Nm  ", u"Three").Enum("GrdF", "GrdF", "CstS").Double("Intr", 0).BeginList("Clrs");
    const struct {
        int location;
        int r;
    } stops[] = {{4096, 255}, {0, 0}, {1024, 100}};
    for (const auto& stop : stops)
        grdn.BeginObject("", "Clrt").BeginObject("Clr ", "RGBC").Double("Rd  ", stop.r).Double("Grn ", 0).Double("Bl  ", 0).End()
            .Enum("Type", "Clry", "UsrS").Long("Lctn", stop.location).Long("Mdpn", 50).End();
    grdn.End().BeginList("Trns").BeginObject("", "TrnS").UnitFloat("Opct", "#Prc", 40).Long("Lctn", 0).Long("Mdpn", 50).End().End().End();
    std::vector<std::string> problems;
    const Gradient gradient = ReadGradient(Read(grdn), "Lnr ", problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(gradient.name, "Three");
    EXPECT_EQ(gradient.interpolation, GradientInterpolation::Linear);
    ASSERT_EQ(gradient.colours.size(), 3u);
    EXPECT_DOUBLE_EQ(gradient.colours[1].location, 0.25);
    EXPECT_NEAR(gradient.colours[1].colour.r, 100.0 / 255, 1e-12);
    EXPECT_NEAR(gradient.At(0.25).r, 100.0 / 255, 1e-6);
    EXPECT_NEAR(gradient.At(0.9).a, 0.4, 1e-6);

    test::DescriptorWriter noise("Grdn");
    noise.Text("Nm  ", u"Noise").Enum("GrdF", "GrdF", "ClNs").End();
    problems.clear();
    EXPECT_TRUE(ReadGradient(Read(noise), "", problems).noise);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("noise gradient"), std::string::npos);
}

TEST(GradientTest, EachShapePlacesAPixelAsWorkedByHand) {
    // The box is 100 x 50 with its centre at (50, 25).
    const Box box{0, 0, 100, 50};
    struct Case {
        const char* what;
        GradientPlacement placement;
        double x, y, t;
    };
    const auto placed = [](GradientShape shape, double angle, double scale = 1, bool reverse = false, double offsetX = 0) {
        GradientPlacement placement;
        placement.shape = shape;
        placement.angle = angle;
        placement.scale = scale;
        placement.reverse = reverse;
        placement.offsetX = offsetX;
        return placement;
    };
    const Case cases[] = {
        {"linear at 0 degrees: left edge", placed(GradientShape::Linear, 0), 0, 10, 0},
        {"linear at 0 degrees: three quarters across", placed(GradientShape::Linear, 0), 75, 40, 0.75},
        {"linear at 90 degrees runs up: top edge", placed(GradientShape::Linear, 90), 30, 0, 1},
        {"linear at 90 degrees: centre", placed(GradientShape::Linear, 90), 30, 25, 0.5},
        {"linear at 45 degrees: the span meets the nearer edges (50 / sin 45)", placed(GradientShape::Linear, 45), 50 + 12.5, 25 - 12.5, 0.75},
        {"linear at half scale", placed(GradientShape::Linear, 0, 0.5), 75, 0, 1},
        {"linear reversed", placed(GradientShape::Linear, 0, 1, true), 75, 0, 0.25},
        {"linear offset 10 % right", placed(GradientShape::Linear, 0, 1, false, 10), 60, 0, 0.5},
        {"radial: centre", placed(GradientShape::Radial, 90), 50, 25, 0},
        {"radial: radius is half the span (25 at 90 degrees)", placed(GradientShape::Radial, 90), 50 + 15, 25 - 20, 1},
        {"radial: half way out", placed(GradientShape::Radial, 90), 50 - 12.5, 25, 0.5},
        {"reflected: both sides alike", placed(GradientShape::Reflected, 0), 25, 0, 0.5},
        {"reflected: the other side", placed(GradientShape::Reflected, 0), 75, 0, 0.5},
        {"diamond: along plus across", placed(GradientShape::Diamond, 0), 50 + 25, 25 + 12.5, 0.75},
        {"angle: a quarter turn clockwise on screen", placed(GradientShape::Angle, 0), 50, 35, 0.25},
        {"angle: three quarters", placed(GradientShape::Angle, 0), 50, 15, 0.75},
        {"angle: half a turn", placed(GradientShape::Angle, 0), 40, 25, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(GradientField(c.placement, box).At(c.x, c.y), c.t, 1e-9);
    }
}

TEST(GradientTest, PlacementIsReadFromAFillDescriptor) {
    test::DescriptorWriter fill("null");
    fill.Bool("Dthr", true).Bool("Rvrs", true).UnitFloat("Angl", "#Ang", -60).Enum("Type", "GrdT", "Dmnd")
        .UnitFloat("Scl ", "#Prc", 50).Bool("Algn", false).BeginObject("Ofst", "Pnt ").UnitFloat("Hrzn", "#Prc", 10)
        .UnitFloat("Vrtc", "#Prc", -5).End().End();
    const GradientPlacement placement = ReadGradientPlacement(Read(fill));
    EXPECT_EQ(placement.shape, GradientShape::Diamond);
    EXPECT_DOUBLE_EQ(placement.angle, -60);
    EXPECT_DOUBLE_EQ(placement.scale, 0.5);
    EXPECT_DOUBLE_EQ(placement.offsetX, 10);
    EXPECT_DOUBLE_EQ(placement.offsetY, -5);
    EXPECT_TRUE(placement.reverse);
    EXPECT_FALSE(placement.alignWithLayer);
    EXPECT_TRUE(placement.dither);
}

}  // namespace
}  // namespace liro::draw
