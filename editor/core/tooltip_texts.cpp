// The tooltip texts by slot: every slot but 266 and 421 holds one text. A
// control passes its slot number to the tooltip calls right after it is
// drawn; later windows add or change texts here, at the slot their control
// passes. Slots are grouped by subject: effect multipliers (0-18), emitter
// transform and emission (19-49), base and variation attributes (50-84),
// overtime attributes (85-118), ribbon graphs (119-150), forces (151-184),
// path generation (185-240), emission types (241-268), emitter options
// (269-315), effect and particle options (316-374), path tools (375-439),
// ribbon options (440-446), history (447-452), library and gradient buttons
// and the import window (453-470), preview and Animation-view toolbars
// (471-491), the curve editor (492-521), sprite-sheet export (522-548),
// sprite-data export (549-553) and the image library (554-559).
#include "core/tooltips.h"

namespace emb_editor::core {

// Writes by index and does not resize, so the vector must already hold at least 560 strings; the
// highest slot written is 559. Slots 266 and 421 are not assigned and keep whatever they held.
// Each assignment copies its literal over the old text, so a second call gives the same result.
// Neighbouring literals are joined with nothing between them, which is why a line that runs on
// ends with a space inside its quotes. The order of the assignments does not matter, but the
// numbers do: a text moved to another slot appears on another control.
void FillToolTipTexts(std::vector<std::string> &t) {
  // The multiplier acts on the sum, not on the base alone. With a base of 100, a variation of up
  // to 20 and a multiplier of 2, values run from 200 to 240, not from 200 to 220.
  t[0] =
      "Global multipliers apply to all emitters within an effect and multiply each corresponding Base + "
      "Variation attribute.";
  // As with the other multipliers, 1 is the neutral value. A particle with a life of 800 ms lives
  // 1600 ms at 2 and 400 ms at 0.5.
  t[1] =
      "Multiplies the life of every particle in the effect. 1 keeps the emitters' own life times, 2 "
      "doubles them.";
  t[2] =
      "Multiplies the spawn amount of every emitter in the effect. Lower it to thin the effect out without "
      "editing each emitter.";
  t[3] = "Multiplies the velocity of every particle in the effect, so the whole effect moves faster or slower.";
  // This slot has two meanings, depending on the effect's uniform scaling. When it is on, the one
  // graph covers both sides; when it is off, this is the width and the next slot describes the
  // height. The two texts have to agree on that split.
  t[4] =
      "Multiplies the size of every particle in the effect. With uniform scaling this is one size; "
      "otherwise it is the width, and the height has its own graph.";
  t[5] = "Multiplies the height of every particle in the effect when the effect does not use uniform scaling.";
  t[6] = "Multiplies the weight of every particle in the effect: how strongly gravity pulls it down.";
  t[7] = "Multiplies the noise of every particle in the effect: how far the particles wander from their path.";
  t[8] = "Multiplies the roll spin of every particle in the effect.";
  // This slot and the next call the condition three-axis spin. The emitter attributes for pitch
  // and yaw describe it by the rotation settings that allow it, Free Align and Align to Vector.
  t[9] = "Multiplies the pitch spin of every particle in the effect (three-axis spin only).";
  t[10] = "Multiplies the yaw spin of every particle in the effect (three-axis spin only).";
  t[11] = "Multiplies the stretch of every particle in the effect along its direction of travel.";
  // Unlike the size multiplier, this one also scales speeds and emitter shapes. At 2, a particle
  // size of 10, a velocity of 3 and an area width of 4 become 20, 6 and 8, so the effect keeps its
  // proportions.
  t[12] =
      "Scales the whole effect: particle sizes, velocities and emitter shapes together. 2 draws the effect "
      "twice as large.";
  t[13] = "Multiplies the intensity (brightness) of every particle in the effect.";
  // Works on the splatter radius described among the emitter attributes. A radius of 0.5 with a
  // multiplier of 2 lets particles land up to 1 unit from their spawn point; a radius of 0 stays 0
  // whatever the multiplier.
  t[14] =
      "Multiplies the splatter of every emitter in the effect: the random offset of each particle from its "
      "spawn point.";
  t[15] = "Multiplies the frame rate of animated particle images in the effect.";
  t[16] = "Multiplies the width of every emitter shape in the effect (areas, lines, ellipses and cylinders).";
  t[17] = "Multiplies the height of every emitter shape in the effect.";
  t[18] = "Multiplies the depth of every emitter shape in the effect (3D shapes only).";
  t[19] = "The transform of this emitter: where it sits and how it is turned inside its effect.";
  t[20] = "Rotates the emitter about its own origin, in degrees. The emission direction and shape turn with it.";
  t[21] = "Rotate the emitter by n degrees.";
  // The range and the angle in the next slot work as a pair and carry the same condition in
  // brackets. Without velocity or the Aligned option neither has a visible result, which is what a
  // user who sees no change needs to read.
  t[22] =
      "The emission range of particles in degrees (only applies to particles that have velocity, or have "
      "Aligned checked on the properties tab).";
  t[23] =
      "The emission angle of particles in degrees (only applies to particles that have velocity, or have "
      "Aligned checked on the properties tab).";
  t[24] = "When the emission type is line, use this to change the length.";
  t[25] = "Adjust the width of the emitter when it is of type area, ellipse, cylinder or icoshpere";
  t[26] = "Adjust the height of the emitter when it is of type area, ellipse, cylinder or icoshpere";
  t[27] = "Adjust the depth of the emitter when it is of type area, ellipse, cylinder or icoshpere";
  // From here to the icosphere radius each text names one shape and its unit, while the slots just
  // before speak of the emission type in general. A control that knows its shape can use the
  // specific text.
  t[28] = "The length of the line the particles spawn along, in world units.";
  t[29] = "The width of the area the particles spawn in, in world units.";
  t[30] = "The width of the ellipse the particles spawn in, in world units.";
  t[31] = "The radius of the cylinder the particles spawn on, in world units.";
  t[32] = "The radius of the icosphere the particles spawn on, in world units.";
  t[33] = "How far particles are pushed outwards from the emitter's shape when they spawn.";
  // The share of the shape is the arc divided by 360, so 90 uses a quarter of it. The next slot
  // turns that part around, which makes a difference only while the arc is less than the full 360
  // degrees.
  t[34] =
      "The part of the ellipse or disc that spawns particles, in degrees. 360 uses the whole shape, 180 "
      "half of it.";
  t[35] = "Turns the arc of the ellipse or disc, in degrees, so that a partial arc can face any way.";
  // The radius is the largest offset, not a fixed one: with 0.5, a particle may land anywhere from
  // its spawn position to half a unit away.
  t[36] =
      "The radius of the splatter: each particle spawns at a random point within this distance of its "
      "spawn position.";
  t[37] = "Slows particles down as they travel, like air resistance. 0 is no drag.";
  t[38] =
      "When the emission type is ellipse, use this to change the offset of the arc - relevant if arc size "
      "is less than 360 degrees.";
  t[39] = "When the emission type is ellipse, use this to change size of the arc.";
  t[40] = "The radius around the spawn point that particles will randomly spawn.";
  // The figures follow from a slowdown proportional to speed. With an acceleration of 10 and a
  // drag of 2 the top speed is 10 / 2 = 5. After the push stops, speed decays exponentially and
  // halves every ln 2 / 2, about 0.35 seconds, so 5 becomes 2.5 and then 1.25 after 0.69 seconds.
  // The 0.69 in the text is ln 2 rounded.
  t[41] =
      "Friction, as a rate per second. It's the force pushing back against whatever the particle is doing, "
      "so it's what stops the acceleration graphs building up speed forever.\n\n0 is frictionless: "
      "particles keep gaining speed for as long as something is pushing them, and coast forever once it "
      "stops. Above 0 they settle at a top speed of acceleration divided by drag, and once the push stops "
      "they slow to a halt, halving their speed every 0.69 divided by drag seconds. Higher values mean "
      "thicker air.";
  // The addition runs from 0 upwards, so drag is not lowered below its base. A base of 1 with a
  // variation of 1 gives drags from 1 to 2; under an acceleration of 10 the top speeds then spread
  // from 10 down to 5, and the halving times from 0.69 to about 0.35 seconds.
  t[42] =
      "Adds a random amount on top of drag, per particle, from 0 up to this value. Particles that draw "
      "more drag settle at a lower top speed and slow down sooner, so a burst spreads out instead of "
      "moving as one block.";
  // The impulse is a starting speed, which drag then takes away. Launched at 8 with a drag of 2
  // and no acceleration, a particle is down to 4 after about 0.35 seconds and covers 8 / 2 = 4
  // units in all before it comes to rest.
  t[43] =
      "Speed the particle is launched at along its emission direction, applied once as it spawns.\n\nThe "
      "acceleration graphs can only build speed up over time, so this is how you start a particle at full "
      "speed and let drag take it away again - a starburst, a spark, anything that begins fast and decays.";
  // This variation goes both ways, unlike the life, size or amount variations, which only add to
  // their base. An impulse of 5 with a variation of 2 launches between 3 and 7; an added variation
  // would give 5 to 7.
  t[44] =
      "Randomly varies the spawn impulse per particle by plus or minus this value. A spawn impulse of 1 "
      "with a variation of 1 gives launch speeds from 0 to 2.";
  // Square brackets hold the words of the sentence and the round brackets after them a name, so
  // both parts have to stay together when the text is reworded. As an example of the rule, an
  // emitter moving 10 units per second with a spacing of 0.5 adds 20 particles per second, on top
  // of whatever the spawn rate gives.
  t[45] =
      "Spawns an extra particle every time the emitter travels this far, on top of the [spawn "
      "rate](base_amount). Set to 0 to spawn nothing extra. You probably need only a small number here if "
      "you want to hit the max rate.\n\nUseful for trails that should stay evenly filled however fast the "
      "emitter moves. Set the spawn rate to 0 as well to only spawn particles while the emitter is moving. "
      "The max rate limits how many this can add each second.";
  // The speed at which the trail starts to thin is spacing times max rate. With a spacing of 0.5
  // and a rate of 100 that is 50 units per second; at 80 units per second an even trail would need
  // 160 particles per second and gets 100. The exception for GPU emitters goes with the Run on GPU
  // text, which says that no limit is turned into 200 per second there.
  t[46] =
      "The most extra particles per second the spawn distance spacing can add. Move faster than spacing "
      "times this per second and the trail starts to thin out instead of spawning ever more particles, "
      "which also keeps an emitter that jumps a long way in one frame from spawning a huge burst.\n\n0 is "
      "no limit, except for Run on GPU emitters, which size their particle buffer from it.";
  t[47] = "Change the X location of the effect/emitter over time";
  t[48] = "Change the Y location of the effect/emitter over time";
  t[49] = "Change the Z location of the effect/emitter over time";
  t[50] = "How long each particle lives, in milliseconds, over the life of the effect.";
  t[51] = "Length in time in milliseconds that the particle will exist for before expiring.";
  // The amount graph has three texts, as its number means different things. An amount of 100 over
  // two seconds gives 200 particles as a rate, but 100 in all as a single burst. The second text
  // is for the burst, and the third for the burst while the graph is disabled.
  t[52] = "The number of particles that will spawn every second.";
  t[53] = "The number of particles that will spawn in one go (because single/one shot property is selected).";
  // The two newlines end the sentence and leave an empty line before the note, so the reason why
  // the graph is disabled stands apart from what the value means.
  t[54] =
      "The number of particles that will spawn in one go (because single/one shot property is selected). "
      "\n\n(Single/One Shot is currently selected on the property tab so this graph is disabled.)";
  // The size texts differ mainly in their unit: pixels at a distance of 1 world unit here, pixels
  // in the next two slots, world units or units after that. The slot has to fit the unit the
  // control shows, or the number reads wrong by a large factor.
  t[55] = "The size of each particle when it spawns, in pixels at a distance of 1 world unit.";
  t[56] = "The width of each particle when it spawns, in pixels.";
  t[57] = "The height of each particle when it spawns, in pixels.";
  t[58] = "The width of each particle when it spawns, in world units.";
  t[59] = "The size of the particle in units.";
  t[60] = "The width of the particle in units.";
  t[61] = "The height of the particle in units.";
  // The speed is per second while life is in milliseconds. At 3 units per second, with nothing
  // changing the speed, a particle living 2000 ms travels 6 units.
  t[62] =
      "The speed of each particle when it spawns, in world units per second, along its [emission "
      "direction](emission_angle).";
  t[63] =
      "The weight of each particle: how strongly gravity pulls it. Negative values make particles rise. "
      "See also [acceleration](base_acceleration).";
  t[64] = "The downward acceleration of particles in units per second.";
  // A rate, not an angle: 90 degrees per second over a life of 2000 ms turns the particle by 180
  // degrees, as long as the spin overtime graph stays at 1.
  t[65] = "The amount of degrees per second that the particle will spin.";
  // The sentence about Free Align and Align to Vector is repeated in the pitch and yaw texts for
  // base spin, spin variation and spin overtime, six in all. If the condition changes, all six
  // have to change together.
  t[66] =
      "The amount of degrees per second that the particle will spin around its pitch axis. This only "
      "applies to emitters that have Free Align or Align to Vector set in their particle rotation settings.";
  t[67] =
      "The amount of degrees per second that the particle will spin around its yaw axis. This only applies "
      "to emitters that have Free Align or Align to Vector set in their particle rotation settings.";
  t[68] =
      "How fast each particle spins when it spawns. Spin is disabled while the particle's angle is aligned "
      "to its direction of travel.";
  t[69] = "How far the noise field moves each update, in x, y and z. Larger steps make the noise change faster.";
  t[70] = "A random amount added to each particle's life, in milliseconds.";
  // The variation is only added. A base life of 1000 with a variation of 500 gives lives from 1000
  // to 1500 and none shorter than the base, so lowering the shortest life means lowering the base.
  t[71] = "Random amount of extra life that will be added to the base life attribute.";
  t[72] = "Random amount of extra particles that will be spawned every second.";
  t[73] = "Random amount of size that will be added to the base size attribute.";
  t[74] = "Random amount of width that will be added to the base width attribute.";
  t[75] = "Random amount of height that will be added to the base height attribute.";
  t[76] = "A random amount added to each particle's speed when it spawns.";
  t[77] = "Random amount of downward acceleration that will be added to the base weight attribute.";
  t[78] = "Random amount of spin that will be added to the base spin attribute.";
  t[79] =
      "Random amount of spin that will be added to the base pitch spin attribute. This only applies to "
      "emitters that have Free Align or Align to Vector set in their particle rotation settings.";
  t[80] =
      "Random amount of spin that will be added to the base yaw spin attribute. This only applies to "
      "emitters that have Free Align or Align to Vector set in their particle rotation settings.";
  t[81] = "A random amount added to each particle's acceleration when it spawns.";
  // Without this offset, particles at the same place at the same time read the same noise and move
  // together. The offset changes where each one reads the field, while the next slot's scale sets
  // how fine the field is.
  t[82] =
      "A random offset into the noise field for each particle, so that particles do not all follow the "
      "same noise.";
  t[83] =
      "The scale of the noise field. Low values give broad, smooth motion; high values give fine, busy "
      "motion.";
  // Points on to the overtime graph by name, in the same bracket form as the velocity and spawn
  // distance texts. The base value sets how much randomness there is, and the graph how it changes
  // during the particle's life.
  t[84] =
      "How much each particle's motion is randomised over time. See also the [motion randomness "
      "overtime](overtime_motion_randomness) graph.";
  t[85] = "The colour of each particle over its lifetime, as a gradient from birth (left) to death (right).";
  t[86] =
      "A colour hint: the gradient is shown tinted this way in the editor so that similar emitters can be "
      "told apart.";
  // Turns the gradient from a course over time into a set to pick from: a particle that draws the
  // point 0.3 keeps that colour instead of passing through the gradient. The next slot says the
  // same for the check box.
  t[87] =
      "Random colours: each particle takes its colour from the gradient at a random point instead of over "
      "its lifetime.";
  t[88] =
      "Rather then the color change overtime, a random color is selected for the particle instead if this "
      "is checked.";
  t[89] = "The colour ramp this emitter uses on the GPU, built from its colour gradient.";
  t[90] =
      "Excludes a range of hues from the random colour, so that some colours of the gradient are never "
      "picked.";
  t[91] = "Exclude this emitter from hue adjustments made with the effect hue adjuster.";
  // The blend factor is a graph between the two modes that the blend mode text names separately. A
  // curve rising from 0 to 1 starts as added light, as for a flame, and ends covering what is
  // behind it, as for smoke.
  t[92] =
      "Change the blend factor over the lifetime of the particle. Values closer to 0 are additive and "
      "values closer to 1 are alpha blended.";
  t[93] = "The brightness of each particle over its lifetime. Values above 1 make it glow with bloom.";
  t[94] = "Change the intensity and opacity of the particle color over its lifetime.";
  t[95] =
      "Change how sharp the particle image can appear as it's alpha levels change. Use this with curved "
      "alpha to dissolve the particle overtime based on it's alpha levels. values of 1 are sharpest.";
  t[96] =
      "Change the alpha value of the particle based the existing level of alpha in the particle image. "
      "Whilst you can fade out a particle using intensity, curved alpha allows you to fade the particle "
      "along an s-curve giving the effect of dissolving the particle rather then fading out uniformly.";
  // The place on the gradient depends on the graph and the texture together. A texture value of
  // 0.5 lands in the middle of the gradient with the graph at 1 and at its end with the graph at
  // 2, while a value of 0.25 reaches only the middle at 2. That is why 1 does not by itself reach
  // the end.
  t[97] =
      "The gradient mapper graph allows you to dictate where on the color gradient the particle should "
      "sample from over it's lifetime. Note that the color in the gradient is multiplied by the color in "
      "the texture so a value of 1 on the graph won't necessarily map to the end of the color gradient. "
      "Use values over 1 to force darker areas of the texture to map to the end of the color gradient.";
  // This differs from the intensity graph in two ways that the text has to keep: it leaves opacity
  // alone, and it is baked into the ramp. A user who wants a particle to fade out needs intensity
  // or curved alpha instead.
  t[98] =
      "Boost or dim the color ramp values over the lifetime of the particle. Values above 1 push the color "
      "brighter than fully saturated which feeds the bloom pass, useful for white-hot effects like fire "
      "and sparks where the start of the particle's life should glow more intensely than the end. Unlike "
      "the intensity graph this only affects color (not opacity) and is baked directly into the color ramp "
      "so it costs nothing at render time.";
  // A multiple of the size at spawn, not a size of its own. A particle of base size 10 is drawn at
  // 5 where the graph reads 0.5 and at 10 where it reads 1.
  t[99] = "The size of each particle over its lifetime, as a multiple of its base size.";
  t[100] = "Scale the width of the particle over its lifetime.";
  t[101] = "Scale the overal size of the ribbon over it's lifetime.";
  t[102] = "Scale the height of the particle over its lifetime.";
  // The graph is a push and not a speed, hence the long text. A push of 6 with a drag of 3 settles
  // at 6 / 3 = 2. If the graph then drops to 0, the particle still moves at 2 and is down to 1
  // after about 0.23 seconds. The two bracketed names point to the drag and spawn impulse
  // attributes, which have to be read along with it.
  t[103] =
      "How hard the particle is pushed along its emission direction over its lifetime, in units per "
      "second. Particles start at rest and build up speed, so this sets how quickly they get going rather "
      "than how fast they end up travelling.\n\nWhat they settle at is this divided by "
      "[drag](drag_half_life). Dropping the graph to 0 stops pushing, it doesn't stop the particle - it "
      "carries on at the speed it had until drag slows it down. Negative values push back the other way. "
      "To start a particle at full speed instead, use [spawn impulse](spawn_impulse).";
  t[104] = "Set the position of the particle on the path or line over it's lifetime.";
  // A weight between ignoring the path and following it, so it works along with the position on
  // the path in the slot before: at 0 that position has no visible result, and at 1 it alone
  // decides where the particle is.
  t[105] = "How closely particles follow the path over their lifetime: 0 ignores the path, 1 sticks to it.";
  t[106] = "Scale the downward acceleration of the particle over its lifetime.";
  t[107] = "Scale the spin of the particle over its lifetime.";
  t[108] =
      "Scale the pitch spin of the particle over its lifetime. This only applies to emitters that have "
      "Free Align or Align to Vector set in their particle rotation settings.";
  t[109] =
      "Scale the yaw spin of the particle over its lifetime. This only applies to emitters that have Free "
      "Align or Align to Vector set in their particle rotation settings.";
  t[110] = "Stretches each particle along its direction of travel over its lifetime. 0 is no stretch.";
  t[111] = "Scale how much the particle is stretched with the velocity of the particle.";
  // This graph runs on another clock than its neighbours. In an effect of 4 seconds, a particle
  // born at second 3 reads this graph at 0.75 from its first moment, while the graphs over the
  // particle's own life are read at 0. Particles alive at the same moment therefore share one
  // value here.
  t[112] =
      "Multiply the velocity of the particles overal. Time here is measured by the lifetime of the effect, "
      "not the particle lifetime..";
  t[113] =
      "The direction each particle travels in over its lifetime, in degrees, relative to its emission "
      "direction.";
  t[114] = "How much the noise field pushes particles about over their lifetime.";
  t[115] = "The strength of the noise over each particle's lifetime.";
  t[116] = "The scale of the noise field over each particle's lifetime.";
  t[117] = "How much each particle's motion is randomised over its lifetime.";
  t[118] =
      "The scale of the noise that randomises each particle's motion. Low values give smooth curves, high "
      "values jitter.";
  t[119] =
      "Offset the y uv coordinate for the ribbon texture. This offsets along the length of the ribbon and "
      "is a nice way to create movement along the path of the ribbon.";
  // Offset and scale act on the same coordinate. With a scale of 1 it runs once along the ribbon;
  // with 2 it runs from 0 to 2, and an offset of 0.5 shifts either run by half a texture.
  t[120] =
      "Scale the y uv coordinate for the ribbon texture. A value of 1 means that the texture is stretched "
      "along the length of the ribbon.";
  // The next three texts share this wording and differ only in the attribute: lifetime, velocity,
  // size and intensity. In each of them the age is that of the source particle or ribbon, not of
  // the new particle, so a spawn halfway through the source's life reads the middle of the graph.
  t[121] =
      "When using Other Emitter or Spawn on Ribbon for the emission type, you can change the base lifetime "
      "of particles you spawn based on the age of the particle or ribbon where it's being spawned at.";
  t[122] =
      "When using Other Emitter or Spawn on Ribbon for the emission type, you can change the base velocity "
      "of particles you spawn based on the age of the particle or ribbon where it's being spawned at.";
  t[123] =
      "When using Other Emitter or Spawn on Ribbon for the emission type, you can change the base size of "
      "particles you spawn based on the age of the particle or ribbon where it's being spawned at.";
  t[124] =
      "When using Other Emitter or Spawn on Ribbon for the emission type, you can change the base "
      "intensity of particles you spawn based on the age of the particle or ribbon where it's being "
      "spawned at.";
  t[125] = "Change how the intensity changes over the length of the ribbon.";
  t[126] = "Change how the alpha sharpness changes over the length of the ribbon.";
  t[127] = "Change how the curved alpha changes over the length of the ribbon.";
  // Two gradients meet here: one read along the ribbon and one over its lifetime. The color mix
  // graph weighs them, so changing this graph shows nothing where the mix is set fully to the
  // other one.
  t[128] =
      "Change how the ribbon samples from the gradient over the length of the ribbon. This will be "
      "combined with the ribbon color overtime graph based on the value on the color mix graph.";
  // A share of the base width: a ribbon 20 wide is drawn 5 wide where the graph reads 0.25.
  // Letting the graph reach 0 at the end tapers the ribbon to a point.
  t[129] =
      "Use this graph to set how the ribbon width changes over it's length. This graph is a percentage "
      "value base on the base width of the ribbon.";
  t[130] =
      "When using fixed angle to orient each segment of the ribbon you can use this graph to change the "
      "angle of each segment in the ribbon over it's length.";
  // The offset says where the drawn part starts and the clip size in the next slot how long it is.
  // An offset of 0.25 with a size of 0.5 draws from a quarter to three quarters of the ribbon;
  // with 32 segments that is segment 8 up to segment 24.
  t[131] =
      "You can use this graph to clip the ribbon so that it only draws part of the ribbon from a specific "
      "offset. Use it alongside clip size overtime to choose which section of the ribbon to draw over the "
      "lifetime of the ribbon.";
  t[132] = "Set the size of the ribbon clip over the life time of the ribbon. 1 will be the whole ribbon.";
  // The amount applies to the whole ribbon at once, and the next slot's bias is added to it for
  // each point. With no bias, 0.5 puts each point halfway between its places on the two paths.
  t[133] =
      "Blend the ribbon from its main path towards its morph path over the lifetime of the ribbon. 0 is "
      "the main path, 1 is the morph path. Every point of the ribbon moves together unless the morph bias "
      "over length graph tilts it.";
  // The blend at a point is amount plus bias, clamped to 0-1. With the bias from -1 at the head to
  // 0 at the tail and an amount of 1, the head gets 0, the middle 0.5 and the tail 1. At an amount
  // of 0.5 the head gives -0.5, clamped to 0, the middle 0 and the tail 0.5. The head therefore
  // stays on the main path for the whole ramp.
  t[134] =
      "Make one end of the ribbon lead the morph and the other lag behind it. This is added to the morph "
      "amount overtime graph and the total is clamped to 0-1, so a bias sloping from -1 at the head up to "
      "0 at the tail keeps the head on the main path while the tail arrives first. It is a lag rather than "
      "a boundary: the blend always stays spread over the whole ribbon, because the ribbon is a connected "
      "strip and has to travel between the two paths using the segments it has.";
  // The last sentence tells the user why switching noise on shows nothing at first: the
  // displacement is scaled by the noise amount graph, and at 0 that product is 0 whatever the
  // other noise settings are.
  t[135] =
      "Displace the ribbon away from its path with a noise field, for lightning, energy and anything that "
      "should look alive rather than rigid. Nothing moves until the noise amount over time graph is raised "
      "above zero.";
  t[136] =
      "Which noise field the displacement is sampled from. Simplex is gradient noise and is the fluid one: "
      "it flows continuously and is what you want almost always. Value noise is cheaper but its motion "
      "stalls every time it crosses a cell boundary, so the ribbon steps between fixed poses rather than "
      "flowing - occasionally useful for something deliberately mechanical or glitchy.";
  // The warning concerns segments per noise cell. A ribbon of 64 segments at frequency 8 has 8
  // segments for each cell. With two further octaves the finest layer runs at 32 cells, which
  // leaves 2 segments per cell, too few to draw a curve.
  t[137] =
      "How many noise cells the ribbon spans, so how tightly the wobble is packed along its length. Low "
      "values give long lazy curves, high values give tight chatter. Raising this alone will not make the "
      "ribbon move faster - it only adds detail. Note that high frequencies combined with several octaves "
      "can ask for more detail than the segment count can draw, which shows up as jitter rather than "
      "richness.";
  // Scroll and speed move through the field in different ways. Scroll slides the pattern along the
  // ribbon, so the same shape travels; speed changes the shape itself. Each text names the other
  // so that the user can tell which of the two to raise.
  t[138] =
      "How far the ribbon travels through the noise field over its lifetime, which makes the shape churn "
      "in place. Use it alongside the noise scroll graph rather than instead of it: scroll sends a wave "
      "travelling down the ribbon, speed stops that wave from repeating.";
  // With 0 each ribbon reads the same place in the field, so overlapping ribbons stay together as
  // one bolt. Anything above 0 gives neighbouring ribbons different readings and pulls such a bolt
  // apart.
  t[139] =
      "How far apart in the noise field each ribbon of this emitter sits. Zero makes every ribbon move "
      "identically, which is what you want for a bolt built from several overlapping ribbons. Raise it and "
      "each ribbon gets its own independent motion.";
  // Here 0 means no stepping, not zero steps. Above 0 the time is held at one value until the next
  // step, so a higher value means shorter holds and comes closer to smooth motion again.
  t[140] =
      "Quantizes the noise time into discrete steps, so the ribbon snaps between poses instead of moving "
      "smoothly. This is what separates lightning from seaweed. Zero leaves the motion continuous; higher "
      "values snap more often.";
  // Each extra layer doubles the frequency and halves the strength. From a frequency of 8 at
  // strength 1, the second layer is 16 at 0.5 and the third 32 at 0.25, so later layers matter
  // less for the shape but need more segments to be drawn.
  t[141] =
      "Layers extra copies of the noise at double the frequency and half the strength, adding finer detail "
      "on top of the main shape. It does not change how fast or how far the ribbon moves, only how "
      "detailed the curve is.";
  // The displacement at a point is this amount scaled by the envelope over length. An amount of 2
  // with an envelope of 0.5 moves the path by up to 1 unit, and a 0 in either of them leaves that
  // point on the path.
  t[142] =
      "How far the noise displaces the ribbon from its path, in the same units as the path itself, over "
      "the lifetime of the ribbon. Zero disables the noise entirely and costs nothing. This is the master "
      "amount: the noise envelope over length graph scales it along the ribbon.";
  // Scroll is counted in cells and not in ribbon lengths, hence the division at the end. A ramp
  // from 0 to 2 at a frequency of 8 moves the pattern by 2 / 8, a quarter of the ribbon; at a
  // frequency of 2 the same ramp moves it by the whole length.
  t[143] =
      "Slides the noise pattern along the ribbon over its lifetime, the same way the uv offset graph "
      "scrolls the texture. This is where most of the sense of movement comes from - a ramp here sends a "
      "travelling wave down the ribbon, where leaving it flat only lets the shape churn in place. Measured "
      "in noise cells, so the distance travelled relative to the ribbon is this divided by the noise "
      "frequency.";
  // An envelope of 0 at both ends keeps them on the path however large the noise amount is, which
  // suits a bolt between two points. Raising one end above 0 is enough to let it move.
  t[144] =
      "Scales the noise along the length of the ribbon, which is what decides how the ends behave. "
      "Dropping to zero at both ends pins them so the ribbon reads as attached at each end while the "
      "middle moves. Pull one end up to let that end fly free, or lift the whole curve to unpin it "
      "completely.";
  // Lag has three texts. This one is for a ribbon that can use it, the next explains why a ribbon
  // in world space cannot, and the third covers effects that spawn at user spawn locations. The
  // two reasons have different remedies, so they are kept apart.
  t[145] =
      "Makes the ribbon trail behind the emitter instead of being carried rigidly with it. The emitter "
      "records where it has been and each point along the ribbon reads a position from further back in "
      "that history, so a moving emitter drags the ribbon out behind it and a stationary one looks exactly "
      "as it does now. Only available on relative ribbons - a ribbon in world space is not attached to the "
      "emitter to begin with.";
  t[146] =
      "Lag is unavailable because this ribbon is not set to relative position. It works by trailing the "
      "ribbon behind the emitter as the emitter moves, and a ribbon in world space is left where it was "
      "spawned rather than being carried by the emitter, so there is nothing to trail behind. Turn on "
      "Relative Position in the Ribbon Properties section to enable it.";
  t[147] =
      "This effect spawns at user spawn locations, so its ribbons are anchored where they spawn and "
      "Relative Position and Lag are ignored. An effect with a Run on GPU emitter always spawns at user "
      "spawn locations.";
  // This time is the furthest that any point can look back, and the next two graphs take a share
  // of it. With 400 ms, an amount of 0.5 and a profile of 1 at the tail, the tail reads the place
  // where the emitter was 200 ms ago; at 10 units per second it then trails 2 units behind.
  t[148] =
      "How far back in time the tail of the ribbon can reach, in milliseconds. This is the outer limit; "
      "the amount and profile graphs decide how much of it is actually used. Longer reaches trail further "
      "behind for the same emitter speed, and cost nothing extra to sample.";
  t[149] =
      "How much the ribbon trails behind the emitter over its lifetime. Zero keeps it locked to the "
      "emitter as it does now, one means the tail sits as far back in time as the lag time allows. Ramp it "
      "up to have the ribbon snap into place on spawn and go slack later, or down to have it start loose "
      "and catch up.";
  // Spreads the lag along the ribbon. With the default ramp the middle reads about half as far
  // back as the tail and the head not at all, so the ribbon bends; a flat profile gives each point
  // the same delay and the ribbon moves back as one piece.
  t[150] =
      "Distributes the lag along the length of the ribbon. The default ramp anchors the head to the "
      "emitter and lets the tail fall furthest behind, which is what reads as a whip or a trailing cable. "
      "Flatten it to drag the whole ribbon back together, or invert it to anchor the tail instead.";
  // Only the heading counts: 0, 0, 5 and 0, 0, 1 describe the same wind. How hard it blows is set
  // by the strength in the next slot. The vortex axis text makes the same point.
  t[151] = "The direction the wind blows in. It is a direction, so its length does not matter.";
  // The sign carries meaning here. For the attract force a negative strength turns the pull into a
  // push, so 0 is the neutral value and not the smallest one.
  t[152] = "How strong the force is. A negative strength makes an attract force repel.";
  t[153] = "How long after a particle spawns the force starts to act on it, in milliseconds.";
  t[154] = "The centre of the force, relative to the force's space.";
  t[155] = "The axis the vortex turns around. It is a direction, so its length does not matter.";
  // The texts for attract and noise add that 0 reaches everywhere, and this one does not. Keep
  // that difference when making the radius texts look alike, because it tells the user what a 0
  // means for each kind of force.
  t[156] = "How far from its axis the vortex reaches, in world units. Particles outside it are not affected.";
  t[157] = "How far from its origin the attraction reaches, in world units. 0 reaches everywhere.";
  t[158] = "How far from its origin the noise reaches, in world units. 0 reaches everywhere.";
  t[159] = "The radius of the shockwave when it starts, in world units.";
  // The ring's radius is the start radius plus speed times time. Starting at 1 and growing by 4
  // units per second, it is at 3 after half a second; particles it has not reached yet, or has
  // already passed, are not pushed.
  t[160] = "How fast the shockwave's ring grows, in world units per second.";
  t[161] = "How thick the shockwave's ring is, in world units. Only particles inside the ring are pushed.";
  // Here positive means inwards, towards the axis. This pull is separate from the vortex's
  // strength, which turns particles around the axis, and from the lift in the next slot, which
  // moves them along it.
  t[162] = "How strongly the vortex pulls particles towards its axis (positive) or pushes them out (negative).";
  t[163] = "How strongly the vortex moves particles along its axis.";
  t[164] = "How much the vortex's strength wobbles around the axis. 0 is a steady vortex.";
  t[165] = "How many lobes the vortex's wobble has around its axis.";
  // Counted in revolutions and not in degrees, unlike the spin attributes. A value of 0.25 takes 4
  // seconds for a full turn, which is 90 degrees per second.
  t[166] = "How fast the vortex's wobble turns, in revolutions per second.";
  t[167] = "The seed of the vortex's wobble: change it to get a different pattern.";
  t[168] =
      "Which space the force works in: the world, the effect (it moves with the effect) or the emitter (it "
      "moves with the emitter).";
  // This slot and the next belong to one toggle: the first text offers to mute, the second tells
  // that the force is muted and how to undo it. A muted force stays in the emitter's list, unlike
  // a removed one.
  t[169] = "Mute this force: it stops acting on particles but keeps its settings.";
  t[170] = "This force is muted. Click to make it act on particles again.";
  // The limit of eight is written out as a word, so the text does not follow a change of the limit
  // by itself.
  t[171] = "Forces push and pull the particles of this emitter. Each emitter can have up to eight.";
  t[172] = "Forces act on user spawn locations as they do on any other particle.";
  t[173] = "Forces run on the GPU for emitters simulated there, with the same results as on the CPU.";
  t[174] = "The noise force moves particles with a smooth noise field.";
  t[175] = "The vortex force spins particles around an axis.";
  t[176] = "The attract force pulls particles towards a point, or pushes them away with a negative strength.";
  t[177] = "The shockwave force pushes particles outwards with a growing ring.";
  t[178] = "Copy this force, with its settings and profile, so that it can be pasted into any emitter.";
  t[179] = "Add a new force to this emitter.";
  // Pasting has three texts: a new force is added, the clipboard holds no force, or the emitter
  // has its one noise force already. In the last case the paste replaces settings instead of
  // adding, which the user should know before clicking.
  t[180] = "Paste the copied force into this emitter as a new force.";
  t[181] = "There's no force on the clipboard yet. Copy one from any emitter's force list first.";
  t[182] = "An emitter can have only one noise force. Pasting replaces the settings of the noise force it has.";
  t[183] = "Remove this force from the emitter.";
  t[184] =
      "The force's profile: its strength over each particle's lifetime. Click to edit it in the graph "
      "editor.";
  t[185] = "Rotates the generated path about the x axis along its length.";
  t[186] = "Rotates the generated path about the y axis along its length.";
  t[187] = "Rotates the generated path about the z axis along its length.";
  t[188] = "Bends the generated path into a curve.";
  t[189] = "Bends the generated path into an arc, in degrees.";
  t[190] = "Twists the generated path into a spiral.";
  t[191] = "The number of turns of the spiral.";
  t[192] = "Offsets the path's nodes in x, y and z along its length.";
  // Spacing and node count together give the length. Eleven nodes have ten gaps, so at a spacing
  // of 0.5 the path is 5 units long before any bends or offsets; adding nodes makes it longer, not
  // finer.
  t[193] = "The distance between the path's nodes, in world units.";
  t[194] = "The number of nodes the path is generated with.";
  t[195] = "Scales the path preview in the editor only; it does not change the path.";
  t[196] = "Offsets where along the path generation starts.";
  t[197] = "A random change of size for each path that is generated, from 0 (all the same) to 1.";
  t[198] = "How the path is extruded into the particles' spawn points.";
  t[199] = "Spaces the path's nodes evenly along its length.";
  t[200] = "Reverses the direction of the path: particles travel from its end to its start.";
  t[201] = "How particles sample the path along their lifetime.";
  t[202] = "The kind of path generator: each kind builds its nodes its own way.";
  t[203] = "The range of rotation given to each new path, in degrees.";
  t[204] = "How rotations are spread over the range: randomly or in even steps.";
  t[205] = "Offset the start of the path generation.";
  t[206] =
      "The amount that each path varies in size. This is a percentage value that is multiplied with the "
      "path size.";
  t[207] =
      "Extrude the path in an arc. You can use graphs to change the amount of extrusion and also the "
      "offset to start extruding from.";
  t[208] =
      "Extrude the path linearly either side of the path along the z-axis. Use the graph to control how "
      "much the path is extruded.";
  t[209] = "The amount to extrude the path. Particles will then be spawned randomly within the extrusion area.";
  t[210] = "The yaw of the rotation given to each new path, in degrees.";
  t[211] = "An offset added to each new path's rotation, in degrees.";
  t[212] = "Rotates each new path only about its yaw axis.";
  t[213] =
      "Switch the end and start of the path. This will reverse the direction that particles travel and "
      "spawn along the path.";
  // This text and the next two put the position along the path in place of the particle's age when
  // a graph is read. A particle 30 percent along the path reads its graph at 0.3, whether it got
  // there quickly or slowly. The Run on GPU text lists this sampling among the things it clears.
  t[214] =
      "Checking this makes the emitter particles use the position along the path as the percentage value "
      "to sample from the velocity overtime graph.";
  t[215] =
      "Checking this makes the emitter particles use the position along the path as the percentage value "
      "to sample from the color overtime graph.";
  t[216] =
      "Checking this makes the emitter particles use the position along the path as the percentage value "
      "to sample from the size overtime graph.";
  t[217] = "The number of paths that can be active at once.";
  // Here 0 means no end rather than no paths. It counts all paths ever created, while the slot
  // before limits those alive at the same time.
  t[218] = "The total number of paths the emitter creates. 0 creates paths without end.";
  t[219] = "How often the paths are refreshed, in milliseconds.";
  t[220] = "Staggers the start of each path, in milliseconds, so that they do not all start together.";
  t[221] = "How long each path's rotation lasts before a new one is chosen, in milliseconds.";
  t[222] = "Restarts the rotation steps each time the emitter spawns.";
  t[223] = "The number of even steps the rotation range is divided into.";
  t[224] = "Randomly shifts each rotation step, from 0 (exact steps) to 1.";
  t[225] =
      "Allows for paths to be rotated randomly in a range of degrees you specify here. Once this has a "
      "value more options will show to alter the pitch an yaw of the rotation.";
  t[226] =
      "Check to make the random range rotate around the y axis only rather than in a cone. You can still "
      "use the yaw and pitch to offset the range.";
  t[227] = "How the rotation of each new path is chosen within its range.";
  // The width of a division is the range divided by this number: a range of 90 degrees in 6
  // divisions gives 15 degrees each. The next slot's shift moves a path inside its own division,
  // so paths stay spread out even at 1.
  t[228] = "The number of even divisions the range is split into. 1 uses the whole range.";
  t[229] = "Randomly shifts each division, from 0 (exact divisions) to 1 (anywhere in the division).";
  t[230] = "Starts the divisions from the first one again each time the emitter spawns.";
  // Fan, Ring and Cap are the names of the choices, so the text has to change with them. The
  // remark about 360 concerns the cap only: as it fills the cone, the widest range closes it into
  // a sphere.
  t[231] =
      "How the divisions are laid out in the emission range. Fan spreads them across the range in a flat "
      "arc, Ring steps them around the edge of the range like a crown, and Cap spreads them evenly over "
      "the whole cone on a spiral from the centre outwards. Set the emission range to 360 for a cap that "
      "covers the full sphere.";
  t[232] =
      "Change the pitch of the rotated path. The path will be rotated in a cone based on the range, pitch "
      "and yaw values.";
  t[233] = "The total paths the emitter has created.";
  t[234] =
      "Change the yaw of the rotated path. The path will be rotated in a cone based on the range, pitch "
      "and yaw values.";
  t[235] =
      "Set the maximum number of paths to be active in the emitter at once. This allows for spawning on "
      "multiple paths in the same emitter.";
  // The emitter stops only once its paths have ended, which is why the text asks for a rotation
  // lifetime or for spawning on the grid in order. With 3 active paths and a total of 12, each
  // place is used 4 times on average before spawning stops.
  t[236] =
      "Set the total number of rotated paths to create before the emitter stops spawning. A path ends when "
      "its rotation lifetime runs out or, when spawning on the grid in order, when it reaches the end of "
      "the grid, so one of those is needed for this to stop the emitter. Set to 0 to continuously create "
      "rotated paths.";
  t[237] = "The amount of time in milliseconds before a path is refreshed an rotated at a new angle.";
  // With 4 active paths and a stagger of 250 ms the paths start at 0, 250, 500 and 750 ms. If each
  // one lasts 1000 ms, the first is replaced at 1000 and the second at 1250, so the gaps of 250 ms
  // remain without further delays.
  t[238] =
      "The length of time in milliseconds between each active path starting. After that each path is "
      "replaced as soon as it ends, so they stay staggered.";
  t[239] = "The number of points sampled along the path.";
  t[240] = "Smooths the generated path.";
  t[241] = "Spawn particles from a singe point.";
  t[242] =
      "Let the game place the particles with its own spawn code, for example on a mesh, along a bone or a "
      "trail. The editor previews it as a Point.";
  t[243] =
      "Spawn particles across the visible parts of an image, laid flat over the emitter's width and depth. "
      "Bigger visible areas get more of the particles.";
  t[244] =
      "The image to spawn from. Any image in the library can be used, the ones already used as emission "
      "maps are listed first.";
  t[245] =
      "Which frame of an animated image to spawn from. The map is baked from this one frame, it doesn't "
      "animate.";
  // The longest side is the one that is set, and the other follows the image. A 512 by 256 image
  // shrunk to 128 gives a 128 by 64 grid of 8192 texels. Going to 256 makes four times as many,
  // which is the memory cost the text warns about.
  t[246] =
      "The longest side of the grid the image is shrunk to before spawning. Particles land anywhere inside "
      "a texel unless Spawn on Grid is on, so a small grid still looks smooth. Larger grids keep finer "
      "detail but use more memory.";
  // A texel's value is the chosen channel times alpha. A red of 0.8 with an alpha of 0.5 counts as
  // 0.4, and any colour with an alpha of 0 counts as 0. The threshold in the next slot is compared
  // with this product, so 0.5 would drop the first texel as well.
  t[247] =
      "Which part of the image decides where particles spawn. The colour channels and luminance are "
      "multiplied by alpha, so transparent pixels never spawn.";
  t[248] = "Texels below this value don't spawn anything. Raise it to trim soft edges and faint areas.";
  // Keeps the image's proportions: a 512 by 256 image on an emitter 4 units wide gets a depth of
  // 2. It is the depth that changes because the image lies flat over width and depth.
  t[249] = "Set the depth from the width so the image isn't stretched.";
  t[250] = "Spawn particles on a flat disc. Use disc size in the emitter attributes to size the disc.";
  t[251] = "Spawn particles in an area. Use area width and height in the emitter attributes to size the area.";
  t[252] = "Spawn particles along a line. Use line length in the emitter attributes to change the line length.";
  t[253] =
      "Spawn particles within an ellipse. Use ellipse width and height in the emitter attributes to size "
      "the ellipse.";
  t[254] =
      "Spawn particles within a cylinder. Use cylinder width and height in the emitter attributes to size "
      "the ellipse.";
  t[255] = "Spawn particles on an icosphere. Use width and height in the emitter attributes to size the ellipse.";
  t[256] = "Spawn particles along a path. Use the emitter size attributes size the path.";
  t[257] =
      "Select an emitter within this effect to define where to spawn particles. All the particles in that "
      "emitter you choose will be the spawn points that this emitter spawns particles at.";
  t[258] =
      "Select a ribbon emitter within this effect to define where to spawn particles. All the ribbons in "
      "that emitter you choose will be the spawn points that this emitter spawns particles at.";
  t[259] = "Select the type of area that the particles should spawn in.";
  t[260] = "Spawn ribbons from a single point.";
  t[261] =
      "Spawn ribbons at random positions within an area. Use the area size to set the width, height and "
      "depth.";
  t[262] =
      "Spawn ribbons on the surface of an ellipse, or inside it with Fill Area. Use arc size and arc "
      "offset to spawn on a band of the ellipse.";
  t[263] =
      "Spawn ribbons on the wall of a cylinder, or inside it with Fill Area. The cylinder extends up from "
      "the emitter by its height. Use arc size and arc offset to spawn on part of the cylinder.";
  t[264] =
      "Point each ribbon's path out along the surface normal of the shape where it spawns. Path rotation "
      "then spreads the ribbons around that normal.";
  t[265] =
      "Enable path morphing. Use the path tools to edit a second path and the morph graphs to morph "
      "between each one.";
  // Written for an emission type that is disabled. An emitter that others spawn from cannot take
  // its own spawn points from another emitter, so the user has to clear the other emitter's source
  // first.
  t[267] =
      "This emitter is a source emitter for other emitters so therefore this emission type is not "
      "available for this emitter.";
  // The cost grows quickly. In the usual construction each step splits a triangle into four, which
  // gives 10 times 4 to the power n, plus 2, points: 12 at 0, 42 at 1 and 10242 at 5. The range in
  // brackets should match the control's limits.
  t[268] = "Select how many sub divisions the icosphere should have (0 - 5)";
  // The loop concerns the time at which the graphs are read, not the effect's own loop. With a
  // loop of 500 ms, the base and variation graphs at 1200 ms are read at 200 ms.
  t[269] =
      "Specify whether the emitter base and variation attribute graphs should loop round to the beginning "
      "again after n milliseconds.";
  t[270] =
      "The amount of milliseconds delay there should be before this emitter should start spawning "
      "particles.";
  t[271] = "Spawn particles in a grid fashion. Use the points to dictate the rows and columns.";
  // The path's nodes are the spawn points, and the grid points subdivide the stretches between
  // them. The user needs both settings to place particles, so this text names the other control.
  t[272] =
      "Spawn particles along the path at points where each node on the path represents a point. You can "
      "then use the Grid Points setting to increase the spawn points in between those nodes.";
  t[273] = "Spawn particles at the path's points in order.";
  // Changes what the path is for: it gives a place to spawn in the other modes and a course to
  // follow here. As the particles all start at the same end, a velocity overtime graph that does
  // not move them leaves them in one spot.
  t[274] =
      "Spawn all particles at the start of the path or line and use it as a trajectory for each particle. "
      "Velocity overtime can then be used to dictate where on the path the particle will be over its "
      "lifetime.";
  t[275] = "Use the spawn points in the order of the grid.";
  t[276] =
      "Spawn particles gradually over the length of the ribbon. The point along the ribbon where the "
      "particle is spawned is defined by the age of the ribbon.";
  t[277] =
      "If checked then the spawn rate is scaled by the size of the emitter: it becomes the amount per 50 "
      "cubic units of volume for area and ellipse, per 50 square units for a disc, or per 100 units of "
      "length for a line. Other emission types and single spawns are unaffected.";
  // With 25 particles in the source emitter, an amount of 10 becomes 250, and with none it becomes
  // 0. The total therefore rises and falls with the source instead of being shared out among fewer
  // or more places.
  t[278] =
      "If checked then the amount of particles spawned will be multiplied by the number of particles or "
      "ribbons in the source emitter. This keeps the number of particles spawned in step with how much "
      "there is in the source emitter to spawn on.";
  t[279] = "Spawn on the grid in a clockwise or anti clockwise fashion.";
  t[280] = "Spawn randomly on the grid.";
  t[281] = "Fill the whole area of the shape with particles instead of its edge only.";
  t[282] =
      "Space particles evenly over the emitter shape instead of placing them at random. Random placement "
      "clumps some particles together and leaves gaps elsewhere, so this is useful when spawning a small "
      "number of large particles such as a cloud of smoke or fire.";
  t[283] =
      "When fill area is not checked, this will stop particles spawning at the top and bottom ends of the "
      "area.";
  t[284] = "Spawn throughout the whole volume of the shape instead of only on its surface.";
  t[285] = "Change how many grid points make up the grid to be spawned on.";
  // The count is per segment, so the total depends on the path. A path with 5 nodes has 4
  // segments, and 8 points for each give 32; adding a node to the path adds another 8.
  t[286] =
      "Change how many grid points to spawn along the path. Note that for paths, this is the number of "
      "points per segment of the path.";
  t[287] =
      "Select the emission direction that the particles should start with based on it's spawn location "
      "relative to the emitter.";
  // Shown in place of the direction texts below while particles are bound to the line or path.
  // Their course is then given by that line, so an emission direction would have nothing to act
  // on.
  t[288] = "Emission direction is disabled while Traverse Edge or Path Trajectory is toggled on.";
  // This text and the next two share their opening condition: without velocity a direction has
  // nothing to turn. The three choices are inwards, outwards and alternating between both.
  t[289] =
      "If the particles have velocity, then change their direction to point inwards towards the center of "
      "the emitter.";
  t[290] =
      "If the particles have velocity, then change their direction to point outward away from the center "
      "of the emitter.";
  t[291] =
      "If the particles have velocity, then change their direction to alternate between pointing inwards "
      "and outwards from the center of the emitter.";
  t[292] = "Specify the direction that the particles travel in.";
  t[293] =
      "If the particles have velocity then make their directions point from the surface normal of the "
      "emitter.";
  t[294] =
      "If the particles have velocity then point them along the direction of the line or path at the point "
      "where they spawn. The emission pitch and yaw tilt them relative to that direction.";
  // The first of three choices for the end of the line: loop, carry on, or expire. All three
  // matter only when a particle gets there during its life; one that is slower ends by its age
  // first.
  t[295] = "Force particles to travel along the line of the emitter.";
  t[296] = "Behaviour of the particle when it reaches the end of the line: loop back to the beginning.";
  t[297] =
      "Behaviour of the particle when it reaches the end of the line: continue on beyond the end of the "
      "line.";
  t[298] =
      "Behaviour of the particle when it reaches the end of the line: immediately force the particle to "
      "expire.";
  t[299] = "Draws the emitter in 3D: areas become boxes and ellipses become ellipsoids.";
  t[300] = "The handle of the emitter: the point it turns and scales about.";
  t[301] = "Specify the emitter offset if center emitter is uncheckeed.";
  t[302] = "The point of the particle image that sits on the particle's position.";
  t[303] = "Reset the image handle back to the center.";
  t[304] = "Specify the particle offset.";
  t[305] = "Select a new image for the particles spawned with this emitter.";
  t[306] = "Select the frame index the particle image should start on.";
  t[307] =
      "Toggle whether the particle image should animate. If on, use the frame rate attribute to control "
      "the speed.";
  t[308] = "Play the animation once and then stop animating.";
  t[309] = "Select a random frame index the particle image should start on.";
  t[310] = "Play the animation in reverse.";
  t[311] = "How the particle is blended: additive adds its light, alpha blending covers what is behind.";
  t[312] = "The offset of the effect from the emitter, in world units.";
  // A value of 0 switches looping off, so it is not a very short loop. The time is that of the
  // effect, not of its particles.
  t[313] = "How long the effect runs before it starts again, in milliseconds. 0 does not loop.";
  // The effect is already this old in its first visible frame. With 1000 ms, particles living 800
  // ms have had time to be born, die and be replaced, so the user sees a steady flow instead of
  // the start.
  t[314] =
      "How long the effect is simulated before it is first shown, in milliseconds, so that it starts in "
      "full flow.";
  t[315] = "A random offset of the noise field for each run of the effect.";
  t[316] =
      "Particles spawn at the positions the game adds to the effect instead of at the effect's own "
      "position.";
  t[317] = "User spawn locations are not available: a sub-effect or an emitter of this effect cannot use them.";
  // Depth order suits alpha blended particles, where what is drawn later covers what was drawn
  // before. The age order in the next slot ignores the camera, so particles may overlap in a
  // different order than their distance suggests.
  t[318] = "Draws particles farthest from the camera first, so that transparent particles overlap correctly.";
  t[319] = "Draws the oldest particles first, so that new particles are drawn on top.";
  t[320] = "Draw orders are not available for emitters that run on the GPU.";
  t[321] =
      "Emitters that run on the GPU are drawn in the order the GPU produces them, not in age or depth "
      "order.";
  // The two sorting texts describe a trade. Refining over several frames costs less but can show a
  // wrong order for a moment after the camera turns; the extra passes in the next slot shorten
  // that moment, and a full sort removes the delay.
  t[322] =
      "Sorts the particles fully every frame, at extra cost. Without it, the sort is refined over several "
      "frames.";
  t[323] = "Extra sorting passes each frame: more passes sort faster after particles move (0 - 5).";
  t[324] = "Select how the particle sprite should align itself in 3d";
  t[325] =
      "If the particle billboarding option is set to align, then use this to select which vector you want "
      "align to. If Align to camera or free align is selected then this will dictate what stretching the "
      "particle will align to.";
  t[326] = "The vector the particles are aligned to.";
  t[327] = "The angle settings of the particles.";
  t[328] = "Spawn the particle with a random angle, use the drag slider to change the angle range.";
  t[329] = "Spawn the particle with a specific angle.";
  // Pitch, yaw and roll each have a text for a set angle here and for a random one three slots
  // further on. In the set version the slider gives the angle, in the random one the width of the
  // range, so the endings of the sentences differ.
  t[330] =
      "Spawn the particle with a specified pitch when not using billboards, use the drag slider to change "
      "the angle offset.";
  t[331] =
      "Spawn the particle with a specified yaw when not using billboards, use the drag slider to change "
      "the angle offset.";
  t[332] =
      "Spawn the particle with a specified roll when not using billboards, use the drag slider to change "
      "the angle offset.";
  t[333] =
      "Spawn the particle with a random pitch when not using billboards, use the drag slider to change the "
      "angle range.";
  t[334] =
      "Spawn the particle with a random yaw when not using billboards, use the drag slider to change the "
      "angle range.";
  t[335] =
      "Spawn the particle with a random roll when not using billboards, use the drag slider to change the "
      "angle range.";
  t[336] = "The angle value based on the selected angle setting.";
  t[337] =
      "Rotate the particles with the emitter so their angle stays relative to the emitter and effect "
      "rotation.";
  t[338] = "Layer to draw the particles on, if you need a certain draw order for the emitters.";
  // Relative position has three texts. This is the ordinary one, the next is for an emitter whose
  // edge or path options force it on, and the third is for Other Emitter, where it cannot apply.
  t[339] =
      "Keep the particle positions relative to the current position of the emitter. If emission type is "
      "Line and Edge Traversal is active then emitters are relative by default.";
  t[340] =
      "Keep the particle positions relative to the current position of the emitter. Because edge traversal "
      "or path trajectory is enabled under Emission Type properties this is checked by default.";
  t[341] =
      "Other Emitters spawn at the world positions of their source emitter's particles, so there's no "
      "emitter position for them to stay relative to.";
  // Lists what turning the option on changes in the emitter, since the user would otherwise find
  // settings altered without a reason. The fixed loop amount of 1 is repeated in the loop text,
  // and the 200 per second belongs to the max rate text. With a spacing of 0.5 that rate keeps a
  // trail even up to 100 units per second.
  t[342] =
      "Simulate this emitter's particles in a compute shader. Most emission types spawn on the GPU as "
      "well, the line below says where this one spawns. The effect spawns at spawn locations rather than "
      "its own position. Turning this on clears what the GPU can't do: traversing lines and paths, using a "
      "path as a trajectory, sampling graphs on path position, and a single's Loop Amount, which is set to "
      "1. A Spawn Distance Max Rate of No limit is set to 200 per second because the GPU's particle buffer "
      "is sized from it. Depth and age ordering don't apply to the GPU particles, and baking sprite data "
      "always uses the CPU. Spawning at locations also anchors the effect's ribbons where they spawn, so "
      "their Relative Position and Lag are ignored.";
  t[343] = "Another emitter in this effect spawns from this one's particles, which needs them on the CPU.";
  // The number covers one location only. A rate of 100 per second and a life of 2 seconds keep
  // about 200 particles alive at one location, so five locations need about 1000. The text names
  // the library function to call, so it has to follow a change of that function's name.
  t[344] =
      "The particles this emitter's ring holds, estimated for one spawn location. The ring doesn't grow as "
      "locations are added, so an effect that plays at many locations in your game needs more: set it with "
      "emb_SetTemplateEmitterGPUCapacity.";
  // A different shortage from the slot before: there one ring may be too small for the game, here
  // the preview's pool cannot hold all the rings. An emitter without a ring shows nothing, so the
  // text gives the three ways out.
  t[345] =
      "The preview's GPU particle pool can't fit every ring this effect needs, and an emitter without a "
      "ring drops all of its spawns rather than running on the CPU. Lower the amount or life, or turn Run "
      "on GPU off for this emitter.";
  // This slot and the next are the two answers to where an emitter spawns. Both still simulate on
  // the GPU; what differs is whether the cost of a burst grows with its size. The second one names
  // the emission types that spawn on the CPU, so it changes with them.
  t[346] =
      "The GPU builds this emitter's particles itself, so a burst costs the CPU next to nothing however "
      "many particles it spawns.";
  t[347] =
      "The CPU spawns this emitter's particles and uploads them, so the cost of a spawn grows with the "
      "number of particles. Icosphere, Path, Other Emitter and Spawn on Ribbon emitters spawn on the CPU.";
  t[348] = "Not available while Run on GPU is on.";
  t[349] =
      "Turn the emitter to face the camera once when it's created. It won't keep tracking the camera after "
      "that, and the pitch, yaw and roll graphs still apply on top so you can angle it away from the "
      "camera.";
  t[350] = "Only spawn a specific number of particles that never expire.";
  t[351] = "Spawns the particles all at once, then none until the effect loops.";
  t[352] = "Specify the number of particles that should spawn when Single or One Shot is selected.";
  t[353] =
      "Specify the how much the number of particles spawned should vary, this variable amount will be "
      "added onto the single spawn amount above.";
  // The loop count multiplies the time a particle exists: a life of 2000 ms with 3 loops lasts
  // 6000 ms, and 0 keeps it forever. The last sentence explains a locked control, as decay and GPU
  // emitters hold the value at 1.
  t[354] =
      "When single spawn is set the particle will loop over it's graphs this many times before expiring. "
      "Set to 0 to never expire. This is fixed at 1 while a Decay Amount is set or the emitter runs on the "
      "GPU.";
  // The total is fixed and the decay time spreads it. With a burst of 50 and a decay of 100, 150
  // particles spawn in all, however long the tail lasts.
  t[355] =
      "Keep spawning after the single burst, tapering off to nothing over the Decay Time. This is the "
      "total number of extra particles spawned by the tail. Set to 0 to only spawn the burst.";
  t[356] = "How long in milliseconds the decay tail lasts after the single burst.";
  // The curve changes when the extra particles come, not how many. For 100 particles over one
  // second, 0 spawns them at a steady 100 per second, while 1 starts at 200 per second and falls
  // in a straight line to 0, which again adds up to 100.
  t[357] =
      "How the decay tail falls off. 0 spawns at a constant rate until the tail ends, 1 falls off in a "
      "straight line and higher values drop away quickly at the start and then trail off.";
  t[358] =
      "Make the single particle wrap around and interpolate from the end of life to the start. This is "
      "useful when the particle is very static like a glow effect otherwise it may blink or jitter in its "
      "movement as it resets it's age back to 0.";
  t[359] = "Spawn particles only once, when the effect starts.";
  t[360] = "Change the frame rate that animated particles play back at.";
  t[361] = "The area of the shape grows with the effect's scale.";
  t[362] = "Adjust the hue of the emitter colors.";
  t[363] =
      "Shifts the hue of every emitter in the effect, in degrees. Emitters that are excluded keep their "
      "colours.";
  t[364] = "Saturation of the colours after the hue shift.";
  t[365] = "Keyframes of the effect.";
  t[366] = "Adds a key frame at the current time.";
  t[367] = "Motion randomness makes each particle wander off its path.";
  t[368] = "The noise field particles move through.";
  t[369] = "The heat response: particles change with the heat of the effect.";
  t[370] = "How much the particles respond to heat.";
  // Zero is the neutral value and values close to it are pulled to it, so the user can return to
  // the unbiased speed exactly by dragging the control.
  t[371] =
      "Biases the speed of the noise field: positive values speed it up, negative slow it down. Values "
      "near 0 snap to 0.";
  t[372] = "The noise field is computed in the emitter's space.";
  t[373] = "The noise field is computed in world space.";
  t[374] = "Applies a noise field to the particles.";
  t[375] =
      "Toggle path editing mode on or off. When enabled, you can select and manipulate individual path "
      "nodes in the preview window.";
  t[376] = "Initialise a new path.";
  // Only the distances between nodes are evened out, not their number. With a selection the nodes
  // outside it keep their places, so the segments inside end up equal to each other but not to the
  // rest.
  t[377] =
      "Redistribute path nodes so that each segment has an equal length. When nodes are selected, only the "
      "selected range is redistributed.";
  t[378] = "Select all nodes in the path.";
  t[379] = "Set the path offset so that this node becomes the origin point of the path.";
  t[380] =
      "Move the other morph path so that its equivalent node (the nearest one in range when the node "
      "counts differ) sits on top of this one.";
  t[381] = "Remove all nodes after this node, trimming the end of the path.";
  t[382] = "Remove all nodes before this node, trimming the start of the path.";
  t[383] = "Linearly interpolate between the first and last selected nodes, straightening the path in between.";
  t[384] = "Apply smooth Hermite interpolation to the selected nodes, creating a smoother curve through them.";
  t[385] =
      "The index of the first node in the current selection range. Click or shift-click nodes in the "
      "preview to change the selection.";
  t[386] =
      "The index of the last node in the current selection range. Click or shift-click nodes in the "
      "preview to change the selection.";
  t[387] = "Extend the path with a new node at its end.";
  t[388] = "Close the path into a loop.";
  t[389] = "Translate: move the selected nodes.";
  t[390] = "Rotate: turn the selected nodes about the pivot.";
  t[391] = "Scale: grow or shrink the selected nodes about the pivot.";
  t[392] = "Limit the tool to the x axis.";
  t[393] = "Limit the tool to the y axis.";
  t[394] = "Limit the tool to the z axis.";
  // The falloff concerns nodes that are not selected: they follow the move in part. The next
  // slot's distance is counted in nodes and not in world units, so widely spaced nodes carry the
  // movement further.
  t[395] = "Falloff: nodes near the selection are moved less the farther they are.";
  t[396] = "The distance the falloff reaches, in nodes.";
  t[397] = "The shape of the falloff curve.";
  t[398] = "Flatten the selected nodes onto a plane.";
  t[399] = "The pivot the rotate and scale tools work about.";
  t[400] = "Put the pivot at the centre of the selection.";
  t[401] = "Put the pivot at the first selected node.";
  t[402] = "Spiral generator: winds the selected nodes into a spiral.";
  t[403] = "The number of turns of the spiral.";
  t[404] = "The radius of the spiral.";
  t[405] = "Bend generator: bends the selected nodes into an arc.";
  t[406] = "The angle of the bend, in degrees.";
  t[407] = "Wave generator: shapes the selected nodes into a wave.";
  t[408] = "The height of the wave.";
  t[409] = "The number of waves along the selection.";
  t[410] = "Commit the generator's result to the path.";
  t[411] = "Subdivide: add a node between each pair of selected nodes.";
  t[412] = "Decimate: remove every other selected node.";
  t[413] = "Relax: move each selected node towards the middle of its neighbours.";
  t[414] = "How strongly relax moves the nodes.";
  t[415] = "Free draw: draw a new path with the mouse in the preview.";
  t[416] = "The spacing of the nodes free draw places.";
  t[417] = "Draw on the floor plane.";
  t[418] = "Draw on the plane facing the camera.";
  t[419] = "Cancel the generator and keep the path as it was.";
  t[420] = "Select every node of the path.";
  t[422] = "Select no nodes.";
  t[423] = "Invert the selection.";
  t[424] = "Delete the selected nodes.";
  t[425] = "Insert a node after the selection.";
  t[426] = "Mirror the selected nodes.";
  t[427] = "The axis to mirror on.";
  t[428] = "Snap nodes to the grid.";
  t[429] = "The size of the snapping grid.";
  t[430] = "Copy the path.";
  t[431] = "Paste the copied path.";
  // One node is added in each gap, so n selected nodes become 2n - 1: 5 become 9. A Catmull-Rom
  // curve passes through its nodes, so the existing ones stay in place and the new ones lie on a
  // curve through them instead of on straight lines.
  t[432] =
      "Double the resolution of the selected nodes by inserting catmull-rom midpoints between each pair of "
      "consecutive nodes.";
  // The counterpart to the slot before: of 9 selected nodes 5 remain, the first, third, fifth,
  // seventh and ninth. As the ends are kept, the selection still joins the rest of the path at the
  // same places.
  t[433] =
      "Halve the resolution of the selected nodes by removing every other node within the selection. The "
      "first and last selected nodes are always kept.";
  t[434] = "Undo the last path edit.";
  t[435] = "Redo the last undone path edit.";
  t[436] = "Resample the path with the given number of nodes.";
  t[437] = "The number of nodes to resample to.";
  t[438] = "Reverse the order of the path's nodes.";
  t[439] = "Edit the morph path instead of the main path.";
  // A count of 100 is not possible, as its neighbours are 96 and 128. To draw a ribbon of about
  // 100 segments, take 128 and a clip size of 100 / 128, about 0.78.
  t[440] =
      "How many segments the ribbon should consist of. Note that this value must be a multiple of 32 for "
      "optimisation purposes. If you need specific amounts between these values then you can use the clip "
      "graphs to fade the ribbon earlier to achieve a shorter length.";
  t[441] = "A static ribbon does not move once it is spawned.";
  t[442] = "The length of the ribbon along the path.";
  // Three ways to orient a ribbon: towards the camera, by a fixed angle, or by the curve of the
  // path. The normal vector text below belongs to the fixed angle alone, and so does the Fixed
  // Ribbon Angle graph.
  t[443] = "Generate the ribbon so that it always faces the camera.";
  t[444] =
      "Generate the ribbon so that it has a fixed position that you can update overtime on the Fixed "
      "Ribbon Angle graph.";
  t[445] =
      "Generate the ribbon using the frenet-serret frame algorithm that rotates the ribbon according to "
      "how it curves over the length of the ribbon.";
  t[446] =
      "When using fixed angle to orient each ribbon section it requires a normal vector to rotate around. "
      "Depending on your requirements you can specify that normal vector here.";
  t[447] = "Preview this revision of the effect.";
  // Reverting does not cut off what came after it, which the text says because many undo lists do.
  // The preview in the slot before only shows a revision and leaves the effect as it is.
  t[448] =
      "Revert the effect to this revision. Later revisions stay in the history, so you can move forward "
      "again.";
  t[449] = "Save this revision of the effect as a checkpoint that is kept when the history is trimmed.";
  t[450] = "Add this revision of the effect to the library as a copy, next to the effect.";
  t[451] = "Create a new effect from this revision.";
  t[452] = "Select the emitter/effect this change was made on (does not undo/redo).";
  t[453] = "Create a new effect library, unsaved changes in the currently opened library will be lost.";
  t[454] = "Load a new library into the editor. Unsaved changes in the currently opened library will be lost.";
  t[455] = "Save the library, will save as if the library hasn't been saved yet.";
  t[456] = "Copy the selected item to the clipboard.";
  t[457] = "Cut the selected item to the clipboard, to paste it somewhere else in the library.";
  t[458] = "Paste the effect/emitter in the clipboard.";
  t[459] = "Move the selected effect/emitter up in the order.";
  t[460] = "Move the selected effect/emitter down in the order.";
  t[461] = "Reset the color overtime gradient.";
  t[462] = "Delete this color from the gradient.";
  t[463] = "Select from a standard set of colors and add a new color to the color ramp.";
  t[464] = "Select a preset gradient (current gradient will be replaced).";
  t[465] = "Add a new color node to the gradient.";
  t[466] = "Flip all the colors in the gradient.";
  t[467] = "Import all the effects into the currently open library->";
  t[468] = "Import images into the currently open library.";
  t[469] = "Click and drag onto the Images tab to import.";
  t[470] = "Close the import window.";
  t[471] =
      "Open the options to apply various post processing effects so that you can experiment with the kind "
      "of post processing you may do in your own game. Note that the Emberloom library doesn't provide "
      "post processing itself, that would be up to you to implement in your own renderer.";
  // Editing with this option off mixes particles born before and after the change. The text
  // explains that difference because it is the reason to use the option, and then names the
  // toolbar that appears with it.
  t[472] =
      "Restart and re-simulate the effect up to the current preview time whenever you edit a property, so "
      "you see the effect as though it had always had the new value rather than only the change from now "
      "on. Useful for tuning the middle or end of an effect without waiting for it to loop around. Adds a "
      "toolbar with playback controls, a timeline you can scrub and bookmark, and a random seed so that "
      "each resimulation is repeatable.";
  t[473] = "Open pop up that let's you adjust various properties of the animation.";
  t[474] = "Open the options to apply various post processing effects for the animation.";
  t[475] =
      "Show the frame over a checker board so you can see its transparency and where it ends. Turn it off "
      "to use a plain background color instead.";
  t[476] = "The background color shown behind the frame. It's only for the preview and is never exported.";
  t[477] =
      "Open the camera options for the animation. In the frame, middle drag or Alt + left drag orbits the "
      "camera around the effect (hold Shift to snap the yaw to 45 degree steps) and the mouse wheel moves "
      "closer or zooms.";
  t[478] = "Adjust the zoom level of the animation";
  t[479] = "Collapse every open section of the Properties window.";
  t[480] =
      "Adjust how fast you move about in free camera mode (hold right mouse in the preview window and use "
      "mouse + wasd to move about).";
  t[481] =
      "Adjust how far from the camera the effect is when you click in the preview window to position and "
      "move the effect about.";
  // Gives the meaning of the signs and of yaw 0, which cannot be read from the sliders. The mouse
  // gestures are the same as in the camera options text, so the two have to change together.
  t[482] =
      "Swing the camera around the effect. The effect keeps its place and size in the frame. Yaw 0 looks "
      "from the front and positive pitch looks down from above. You can also middle drag or Alt + left "
      "drag in the frame, holding Shift to snap the yaw to 45 degree steps.";
  // The angle is the arctangent of 1 / sqrt(2), about 35.26 degrees. Seen from a diagonal at that
  // height, the view direction makes equal angles with all three axes, so equal lengths are
  // shortened equally.
  t[483] = "Look down at 35.26 degrees from the nearest diagonal, so all three axes are drawn the same length.";
  // The 2:1 slope comes from the sine of the pitch. Seen from a diagonal, a ground line along an
  // axis drops by sin 30 = 0.5 for each unit across. At 35.26 degrees the drop would be about
  // 0.58, which does not fall on whole pixels.
  t[484] =
      "Look down at 30 degrees from the nearest diagonal, the 2:1 view used for pixel art where ground "
      "lines step 2 pixels across for every 1 down.";
  t[485] =
      "Make the effect attach to the camera and move as you move in free look mode. Useful for testing "
      "area effects like snow and rain.";
  t[486] = "Draw the outlines of area and line emitters.";
  t[487] = "Enable the editing tools to edit the path for this emitter";
  t[488] =
      "Enable the editing tools to edit the morphing path for this emitter. This is the target path to "
      "transition to using the morph graphs under Ribbon Behaviour Overtime.";
  t[489] =
      "Copy the camera settings to the clipboard. Use to copy settings between the preview and animation "
      "tab.";
  // Distinguishes two similar options: this one hides the other emitters while they are still
  // processed, the Settings option does not process them. The next slot is for this button while
  // the Settings option is on and makes it pointless.
  t[490] =
      "Toggle rendering of the selected emitter only. This will still process all particles from other "
      "emitters but reduce their size to 0. If want to process the selected emitter only then select Only "
      "Play Selected Emitter from the Settings menu.";
  t[491] =
      "Toggle rendering of the selected emitter only is currently disabled because Only Play Selected "
      "Emitter is currently selected under the Settings menu.";
  t[492] = "Reset the graph (removes all nodes).";
  t[493] = "Choose a preset shape for the graph. The current nodes are replaced.";
  t[494] = "Setup an oscillator to apply to the graph.";
  // A graph with constant easing holds each value until the next node, so there is no curve
  // between nodes for an oscillator or for bezier handles. The bezier button has its own disabled
  // text two slots further on.
  t[495] = "You cannot apply an oscillator to the graph when the easing type is Constant.";
  t[496] = "Enable bezier curve points on the graph.";
  t[497] = "Enable bezier curve points currently disabled because the current easing is Constant.";
  t[498] = "Apply a sine wave oscillator to the graph.";
  t[499] = "Apply a square wave oscillator to the graph.";
  t[500] = "Zoom the graph to fit all of its nodes.";
  t[501] = "Pan the graph view. You can also drag with the middle mouse button.";
  t[502] =
      "Copy the graph to the graph clipboard. You can also click and drag from here onto an effect or "
      "emitter in the library effect list.";
  // Pasting a graph has two texts: this one for a matching graph and the next for one of an
  // incompatible kind. The group buttons below repeat the pair, as a group may hold several
  // matching graphs or none.
  t[503] =
      "Paste the graph on the clipboard. Current graph will be overwritten. Only graphs of similar types "
      "can be copied and maybe truncated if nodes are out of range.";
  t[504] =
      "Although you have a graph on the clipboard, it is incompatible with this graph so unable to paste "
      "here.";
  t[505] = "Copy every graph of this group to the graph clipboard.";
  t[506] =
      "Paste the graphs on the clipboard into every matching graph of this group. Current graphs will be "
      "overwritten.";
  t[507] = "The graphs on the clipboard do not match this group, so they cannot be pasted here.";
  // Frequency, amplitude and centre combine into the written values. A frequency of 3, an
  // amplitude of 0.5 and a centre of 1 give three waves over the graph, each swinging between 0.5
  // and 1.5.
  t[508] = "The frequency of the oscillator: how many waves fit into the graph's length.";
  t[509] = "The amplitude of the oscillator: how far the wave swings from its centre.";
  t[510] = "The offset of the oscillator's wave along the graph.";
  t[511] = "The centre value the oscillator swings about.";
  // The waves are written as nodes, so the count limits how well they are drawn. Twelve nodes for
  // three waves leave four per wave; with fewer than two per wave the shape is lost.
  t[512] = "The number of nodes the oscillator writes into the graph.";
  t[513] = "Show the graph at its full value range.";
  t[514] = "Show the graph's time axis in milliseconds.";
  t[515] = "Show the graph's time axis as a share of the particle's life.";
  t[516] = "Lock the graph's first and last nodes to the start and end of the time axis.";
  t[517] =
      "Copy the gradient to the graph clipboard. You can also click and drag from here onto an effect or "
      "emitter in the library effect list.";
  t[518] = "Paste the gradient on the clipboard. The current gradient will be replaced.";
  t[519] = "Enable/Disable the oscillator";
  // The step follows the graph's range: a maximum of 1000 snaps to multiples of 10 and a maximum
  // of 5 to multiples of 0.05. Angle graphs use the next text, where 22.5 degrees gives 16 steps
  // for a full turn.
  t[520] = "Snap the graph values to the grid. The grid size will be the max graph value divided by 100.";
  t[521] = "Snap the graph values to the grid (every 22.5 degrees).";
  t[522] =
      "Zoom and pan so everything the export will show fits the frame, glows and blurs included. Image "
      "masks are left out, so position the effect within a mask by hand afterwards.";
  t[523] =
      "Show the box around every recorded frame's particles. Auto fit starts from this box before "
      "measuring the render, which also includes the size of the sprites and any post-fx.";
  t[524] = "Force the animation to re-record.";
  t[525] = "Export the animation to disk.";
  t[526] = "Make a random seed for the animation.";
  // Effects that look at neighbouring pixels can wrap around the edge, while those with a centre
  // or a fixed frame cannot, and the two lists follow that rule. For dithering, a frame of 256 is
  // a multiple of 4 and tiles; one of 250 leaves 2 pixels over and shows a seam.
  t[527] =
      "Make the animation tile seamlessly for use in textures. Glow, blur, sharpen, outline, dissolve and "
      "noise displace wrap around the frame edges so they tile (the noise is fitted to a whole number of "
      "cells across the frame), but post fx centred on a point or fixed to the frame, such as radial blur, "
      "chromatic aberration, vignette, shatter, swirl, pinch, ripple, image mask and image layer, can "
      "leave visible seams, so it's probably best to leave those out for seamless textures. Dithering only "
      "tiles when the frame size is a multiple of 4.";
  t[528] = "Make the animation loop, works best with offset at 0.";
  t[529] =
      "Play the effect backwards, so the sprite sheet runs from the last frame to the first. Post fx "
      "curves still run forwards over the sheet.";
  t[530] =
      "The animation profile being edited and exported. Each profile has its own frame, camera and export "
      "settings and its own post fx. Right click to rename, duplicate, reset or delete it.";
  t[531] = "Add a new animation profile, starting as a copy of the current one.";
  t[532] =
      "Put every setting in this profile back to its default and clear its post fx. The profile keeps its "
      "name.";
  // The profile's name goes between the picked name and its extension: picking fire.png with the
  // profile Side writes fire_Side.png. The names keep the exported files apart, as all of them go
  // to the same place.
  t[533] =
      "Export every profile that's checked in the profile drop down, one after the other. Each one is "
      "saved beside the file you pick with the profile's name added, for example fire_Side.png.";
  t[534] = "Number of frames in the animation.";
  // A square sheet without empty cells needs a square number of equal frames when the frames are
  // square: 64 frames in 8 rows of 8, at 128 pixels each, fill 1024 by 1024. Auto Set Frames would
  // change that count, so it is turned off.
  t[535] =
      "Common sprite sheet layouts. Sets the frame size, the animation length and the frames to record so "
      "the frames fill a square sheet with no empty cells. Turns off Auto Set Frames.";
  // Fewer frames cover the same time, so playback has to slow down to match. Recording 8 of 32
  // frames takes one every 4. Recording 12 takes one every 2.67, which falls between simulated
  // frames and is why the text mentions interpolation.
  t[536] =
      "The actual number of frames to record from the animation. Setting this lower than the animation "
      "length lets you sample fewer frames spread evenly across the full animation - for example, a 32 "
      "frame animation with 8 frames to record will capture 8 frames evenly distributed and interpolated "
      "across the animation. Useful for reducing sprite sheet size while preserving the overall motion.";
  t[537] = "Frame offset to start the animation from.";
  t[538] =
      "Keep running the effect beyond the last frame. Used for looped effects if you need to make sure the "
      "whole of the effect plays out.";
  t[539] = "Effect offset in the frame.";
  t[540] = "Scale the effect within the frame.";
  t[541] = "How fast the animation plays in the editor. It only changes the preview, not the exported frames.";
  // This text is for a frame that turns magenta only while the effect is moved or scaled, the next
  // for one that stays magenta. Both use a colour that effects rarely contain, so that the edges
  // stand out.
  t[542] =
      "Draws the frame in solid magenta when moving or scaling so you can see more clearly whether the "
      "effect fits in the current frame.";
  t[543] =
      "Draws the frame in solid magenta so you can see more clearly whether the effect fits in the current "
      "frame.";
  t[544] = "The largest sprite sheet the GPU can make. Frames that do not fit are not exported.";
  t[545] =
      "For effects that are finite (effects that end up with 0 particles after a certain amount of "
      "frames), check this to have the number of frames automatically set to when the effect no longer has "
      "any particles.";
  t[546] =
      "Match the number of frames in the animation to the loop length of the effect or emitter with the "
      "longest loop length property.";
  // The time covered stays the same while the frames get fewer. Squeezing 60 frames into 20 keeps
  // about a third of the data, and each stored frame then stands for three played ones, with the
  // sprites interpolated in between.
  t[547] =
      "Compress the sprite data into fewer frames to save memory. Sprites are then interpolated between "
      "each frame in order to maintain a smooth animation. Just set this value to the amount of frames "
      "that you want the animation to have and then the animation will be compressed as necessary.";
  // Memory grows in step with the rate: two seconds at 60 frames per second are 120 frames, at 30
  // they are 60. The compression in the slot before can reduce that number again after an accurate
  // recording.
  t[548] =
      "The frame rate that the animation will be recorded at. Higher frame rates will result in smoother "
      "and more accurate animations but cost more memory. For the majority of cases 60 is recommended.";
  // The same option has a second, shorter text two slots further on, without the hint about Shift
  // and E. The text for an export without any marked effect repeats the hint, so the key is named
  // in two places.
  t[549] =
      "Check to include this effect in the Sprite Data export (File > Export Sprite Data). You can also "
      "hold shift + e to reveal checkboxes next to each effect in the library list for a more convenient "
      "way to select all the effects you want to include.";
  t[550] = "Compute the bounding box of every recorded frame, so that a game can cull the sprite data.";
  t[551] = "Check to include this effect in the Sprite Data export (File > Export Sprite Data).";
  t[552] =
      "You currently don't have any effects marked to export sprite data. Hold Shift+E to reveal "
      "checkboxes next to each effect to export, or go to the sprite data tab and select Include in Export "
      "in the options.";
  t[553] =
      "Select how you want to interpolate the sprite data from frame to frame. The compute option uses the "
      "GPU to interpolate the particle states between frames. Select no interpolation simply renders each "
      "frame without any interpolation.";
  // Explains a count that does not match the emitter's own graph. With a spawn rate of 100 and a
  // Global Amount of 0.5 the emitter spawns 50 per second, though its graph still shows 100.
  t[554] =
      "Note that the Global Amount graph under Effect Attributes has values other then 1 which will affect "
      "the actual number of particles spawned in this emitter.";
  t[555] =
      "The format the image is stored and uploaded in. Narrower formats use less memory, and a lossless "
      "one looks exactly the same.";
  // Two things set the default image apart: it cannot be deleted, and it is saved only when an
  // emitter uses it. The last slot adds that it has no file, so it cannot be edited and reloaded
  // either.
  t[556] =
      "This is the default image used by the editor and cannot be deleted. If it's not used in any "
      "emitters then it will not be saved with the library.";
  t[557] = "There are no unused images to clear.";
  t[558] = "This image cannot be converted to that format without losing detail, or is too large for it.";
  t[559] =
      "Only a library saved as a folder keeps its images as files that can be edited and reloaded. The "
      "default image has no file.";
}

}  // namespace emb_editor::core
