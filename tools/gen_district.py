#!/usr/bin/env python3
"""Lays out the driving scenes and their shared World/ prefabs.

A developer tool: run it once after changing the layout and commit the JSON it writes
(data/scenes/ZI3SinglePlayer.json, Drift.json, Otoyol.json and data/prefabs/World/*.json).
Nothing at build or test time runs it. The layout is seeded, so a rerun writes the same files.

    python3 tools/gen_district.py [DATA_DIR]
"""
import json
import math
import os
import random
import sys

GROUND, TRIGGER, BUILDING, OBSTACLE = 10, 11, 12, 14
ROAD_Y, MARK_Y = 0.02, 0.04  # road paint sits above the tarmac, both above the ground plane


def r2(v):
    return round(v, 2)


def vec(*v):
    return [r2(x) for x in v]


def mesh(shape, size=None, color="#808080", center=None, gloss=None, emission=None,
         shadows=None, metallic=None):
    f = {"shape": shape, "color": color}
    if size is not None:
        f["size"] = vec(*size)
    if center is not None:
        f["center"] = vec(*center)
    if gloss is not None:
        f["gloss"] = gloss
    if metallic is not None:
        f["metallic"] = metallic
    if emission is not None:
        f["emission"] = emission
    if shadows is not None:
        f["castShadows"] = shadows
    return {"type": "MeshRenderer", "fields": f}


def box_collider(size, center=None, trigger=False):
    f = {"size": vec(*size)}
    if center is not None:
        f["center"] = vec(*center)
    if trigger:
        f["isTrigger"] = True
    return {"type": "BoxCollider", "fields": f}


def obj(name, position=None, rotation=None, scale=None, components=None, children=None,
        tag=None, layer=None):
    o = {"name": name}
    if tag:
        o["tag"] = tag
    if layer is not None:
        o["layer"] = layer
    if position is not None:
        o["position"] = vec(*position)
    if rotation is not None and any(rotation):
        o["rotation"] = vec(*rotation)
    if scale is not None:
        o["scale"] = vec(*scale)
    if components:
        o["components"] = components
    if children:
        o["children"] = children
    return o


def inst(prefab, name=None, position=None, yaw=0.0, scale=None, color=None):
    o = {"prefab": prefab}
    if name:
        o["name"] = name
    if position is not None:
        o["position"] = vec(*position)
    if yaw:
        o["rotation"] = vec(0, yaw, 0)
    if scale is not None:
        o["scale"] = vec(*scale)
    if color:
        o["overrides"] = {"MeshRenderer": {"color": color}}
    return o


def plane(name, cx, cz, sx, sz, color, y=ROAD_Y, gloss=0.1):
    """A flat painted area; planes never cast shadows and carry no collider (the ground does)."""
    return obj(name, position=(cx, y, cz),
               components=[mesh("Plane", (sx, 1, sz), color, gloss=gloss, shadows=False)])


# ---------------------------------------------------------------------------------------------
# Prefabs: what repeats. Each is unit-sized where an instance scales it.

def prefabs():
    p = {}
    # A plain block of a building: the instance scales it to its footprint and height and sets
    # its colour; the box's bottom is at the object's origin minus half the height.
    p["Building"] = obj("Building", tag="Building", layer=BUILDING, components=[
        box_collider((1, 1, 1)), mesh("Box", color="#A89F91", gloss=0.15)])
    # An office block: the same box with bands of dark glass around it.
    bands = []
    for i in range(6):
        y = -0.38 + i * 0.14
        bands.append(obj("Windows%d" % i, position=(0, y, 0), scale=(1.01, 0.07, 1.01),
                         components=[mesh("Box", color="#2C3E50", gloss=0.8, metallic=0.3,
                                          shadows=False)]))
    p["Office"] = obj("Office", tag="Building", layer=BUILDING, components=[
        box_collider((1, 1, 1)), mesh("Box", color="#B8B2A7", gloss=0.2)], children=bands)
    # A roof unit or water tank on top of a building (no collider: out of reach).
    p["RoofUnit"] = obj("RoofUnit", components=[mesh("Box", color="#6E6E6E", gloss=0.3)])
    # A street lamp: a pole at the origin, its arm reaching over the road along +z.
    p["Lamp"] = obj("Lamp", tag="Prop", layer=OBSTACLE, components=[
        box_collider((0.3, 6, 0.3), center=(0, 3, 0))], children=[
        obj("Pole", components=[mesh("Cylinder", (0.18, 6.2, 0.18), "#3B3F44",
                                     center=(0, 3.1, 0), gloss=0.5, metallic=0.6)]),
        obj("Arm", components=[mesh("Box", (0.1, 0.1, 1.6), "#3B3F44", center=(0, 6.1, 0.75),
                                    metallic=0.6)]),
        obj("Head", components=[mesh("Box", (0.35, 0.14, 0.6), "#FFF3D6",
                                     center=(0, 6.0, 1.5), emission="#FFE8B0", shadows=False)])])
    # A concrete barrier, 1 m along x; the instance stretches it to its length.
    p["Barrier"] = obj("Barrier", tag="Prop", layer=OBSTACLE, components=[
        box_collider((1, 0.9, 0.6), center=(0, 0.45, 0)),
        mesh("Box", (1, 0.9, 0.6), "#C9C6BE", center=(0, 0.45, 0), gloss=0.1)], children=[
        obj("Stripe", components=[mesh("Box", (1.002, 0.12, 0.61), "#C0392B",
                                       center=(0, 0.7, 0), shadows=False)])])
    p["Bench"] = obj("Bench", tag="Prop", layer=OBSTACLE, components=[
        box_collider((1.8, 0.8, 0.6), center=(0, 0.4, 0))], children=[
        obj("Seat", components=[mesh("Box", (1.8, 0.08, 0.5), "#8B5A2B", center=(0, 0.45, 0))]),
        obj("Back", components=[mesh("Box", (1.8, 0.4, 0.06), "#8B5A2B",
                                     center=(0, 0.75, -0.25))]),
        obj("Legs", components=[mesh("Box", (1.6, 0.42, 0.4), "#2F2F2F", center=(0, 0.21, 0))])])
    p["Tree"] = obj("Tree", tag="Prop", layer=OBSTACLE, components=[
        box_collider((0.4, 3, 0.4), center=(0, 1.5, 0))], children=[
        obj("Trunk", components=[mesh("Cylinder", (0.35, 3, 0.35), "#5D4632",
                                      center=(0, 1.5, 0))]),
        obj("Crown", components=[mesh("Sphere", (3.2, 3.0, 3.2), "#3E7D3A",
                                      center=(0, 4.2, 0), gloss=0.05)])])
    # A ramp: the wedge rises from its -z edge to a full-height back at +z; the instance
    # scales it (x width, y height, z length). The collider is the same wedge.
    h = 0.5
    verts = [[-h, -h, -h], [h, -h, -h], [h, -h, h], [-h, -h, h], [h, h, h], [-h, h, h]]
    tris = [0, 3, 2, 0, 2, 1,  # bottom
            3, 5, 4, 3, 4, 2,  # back
            0, 1, 4, 0, 4, 5,  # slope
            1, 2, 4, 0, 5, 3]  # sides
    p["Ramp"] = obj("Ramp", tag="Ramp", layer=GROUND, components=[
        {"type": "MeshCollider", "fields": {"vertices": verts, "triangles": tris,
                                            "friction": 0.9}},
        mesh("Ramp", color="#D35400", gloss=0.2)])
    # A traffic cone light enough to knock about.
    p["Cone"] = obj("Cone", tag="Prop", layer=OBSTACLE, components=[
        {"type": "Rigidbody", "fields": {"mass": 2, "angularDrag": 0.5}},
        box_collider((0.4, 0.7, 0.4), center=(0, 0.35, 0))], children=[
        obj("Base", components=[mesh("Box", (0.45, 0.05, 0.45), "#222222",
                                     center=(0, 0.025, 0))]),
        obj("Body", components=[mesh("Cylinder", (0.3, 0.65, 0.3), "#FF6A00",
                                     center=(0, 0.37, 0))]),
        obj("Band", components=[mesh("Cylinder", (0.31, 0.1, 0.31), "#F4F4F4",
                                     center=(0, 0.45, 0), shadows=False)])])
    return p


# ---------------------------------------------------------------------------------------------
# Shared pieces of every driving scene.

def sun_and_sky(fog_start, fog_end, sky="#3F7FD0", horizon="#B8D0E8"):
    return [
        obj("Sun", rotation=(50, -30, 0), components=[{"type": "Light", "fields": {
            "type": "Directional", "color": "#FFF4E0", "intensity": 1.0}}]),
        obj("Environment", components=[{"type": "Environment", "fields": {
            "skyColor": sky, "horizonColor": horizon, "fogColor": horizon,
            "fogStart": fog_start, "fogEnd": fog_end}}]),
    ]


def ground(name, sx, sz, tile, color="#55595E"):
    return obj(name, tag="Ground", layer=GROUND, components=[
        {"type": "GroundCollider", "fields": {"size": {"x": sx, "y": sz}, "tileSize": tile}},
        mesh("Plane", (sx, 1, sz), color, gloss=0.15, shadows=False)])


def spawn_points(points):
    """points: (x, z, yaw) on the road. Scripts and the spawn code look them up by name."""
    kids = [obj("SpawnPoint_%d" % i, position=(x, 0.6, z), rotation=(0, yaw, 0))
            for i, (x, z, yaw) in enumerate(points)]
    return obj("SpawnPoints", children=kids)


def gameplay_systems(spawn_count, traffic=True):
    """The gameplay manager with its HUD, on the scene's spawn points (and traffic root)."""
    fields = {"spawnPoints": ["SpawnPoints/SpawnPoint_%d" % i for i in range(spawn_count)]}
    if traffic:
        fields["trafficSystem"] = "TrafficSystem"
    return {"prefab": "Gameplay/GameplaySystems", "overrides": {"KX_GameplayManager": fields}}


def out_of_bounds(half_x, half_z, depth=60, height=80):
    """Trigger walls just past the playable rectangle, all four sides."""
    def wall(name, cx, cz, sx, sz):
        return obj(name, tag="OutOfBounds", layer=TRIGGER, position=(cx, height / 2 - 10, cz),
                   components=[box_collider((sx, height, sz), trigger=True),
                               {"type": "KX_CheckOutOfBounds"}])
    span_x, span_z = 2 * (half_x + depth), 2 * (half_z + depth)
    return obj("OutOfBounds", children=[
        wall("North", 0, half_z + depth / 2, span_x, depth),
        wall("South", 0, -half_z - depth / 2, span_x, depth),
        wall("East", half_x + depth / 2, 0, depth, span_z),
        wall("West", -half_x - depth / 2, 0, depth, span_z)])


def dashes(name, along_x, fixed, start, end, dash=3.0, period=9.0, width=0.15, color="#ECECEC"):
    """A dashed line from start to end along x (or z) at `fixed` on the other axis."""
    out = []
    n = int((end - start - dash) // period) + 1
    for i in range(max(n, 0)):
        c = start + dash / 2 + i * period
        if along_x:
            out.append(plane("%s_%d" % (name, i), c, fixed, dash, width, color, MARK_Y))
        else:
            out.append(plane("%s_%d" % (name, i), fixed, c, width, dash, color, MARK_Y))
    return out


# ---------------------------------------------------------------------------------------------
# The district: a grid of streets around blocks, about 600 m across.

TARMAC, SIDEWALK, KERB, PAVING, GRASS = "#3A3D42", "#8E9196", "#C8C6C0", "#6E6860", "#4E7A3A"
FACADES = ["#A89F91", "#B5651D", "#C2B280", "#8E8D8A", "#7D8A96", "#E0D6C2", "#A0522D",
           "#D9D4CC", "#6B7B8C", "#9C8F7A", "#B0A18B", "#C9B79C", "#7F6A5A"]
HALF = 300.0

# Streets: (centre, width). Along z (north-south) at x = centre, and along x at z = centre.
# The avenue is off-centre so the start (x = 0) is in its inner northbound lane.
NS = [(-272, 12), (-150, 10), (-1.75, 14), (130, 10), (272, 12)]
EW = [(-272, 12), (-140, 10), (-30, 10), (100, 12), (272, 12)]
EDGE = 280.0  # just past the ring road's outer edge; barriers stand here

PLAZA = (-145.0, -8.75, 106.0, 222.0)  # x0, x1, z0, z1: the open square, no kerbs on its streets
STUNT = (135.0, 266.0, -266.0, -145.0)  # an open lot with ramps


def gen_district(rng):
    objs = [ground("District Ground", 2000, 2000, 50)]
    objs.append(obj("SpawnPoint", position=(0, 0.6, 0)))
    objs += sun_and_sky(120, 900)

    roads = []
    # Tarmac: each street one strip over its whole length (junction overlaps share a colour).
    for i, (x, w) in enumerate(NS):
        z0, z1 = -278, 278
        if abs(x - (-1.75)) < 0.01:
            z0, z1 = -HALF - 20, HALF + 20  # the avenue runs out past the edge
        roads.append(plane("Road_NS_%d" % i, x, (z0 + z1) / 2, w, z1 - z0, TARMAC))
    for i, (z, w) in enumerate(EW):
        roads.append(plane("Road_EW_%d" % i, 0, z, 556 + 12, w, TARMAC))

    # Paint between junctions: a dashed centre line on side streets, the avenue's double yellow
    # centre and dashed lane lines.
    marks = []

    def spans(cross, lo, hi, margin=2.0):
        """Stretches of [lo, hi] that are not inside a crossing street."""
        cuts = sorted((c - w / 2 - margin, c + w / 2 + margin) for c, w in cross)
        out, at = [], lo
        for a, b in cuts:
            if b <= at or a >= hi:
                continue
            if a > at:
                out.append((at, a))
            at = max(at, b)
        if at < hi:
            out.append((at, hi))
        return out

    for i, (x, w) in enumerate(NS):
        lo, hi = (-HALF - 20, HALF + 20) if abs(x + 1.75) < 0.01 else (-278, 278)
        margin = 6.0 if abs(x + 1.75) < 0.01 else 2.0  # room for the zebra crossings
        for j, (a, b) in enumerate(spans(EW, lo, hi, margin)):
            tag = "Mark_NS_%d_%d" % (i, j)
            if abs(x + 1.75) < 0.01:
                for k, dx in enumerate((-0.2, 0.2)):
                    marks.append(plane("%s_Centre%d" % (tag, k), x + dx, (a + b) / 2, 0.15, b - a,
                                       "#F1C40F", MARK_Y))
                marks += dashes(tag + "_L", False, x - 3.5, a, b)
                marks += dashes(tag + "_R", False, x + 3.5, a, b)
            else:
                marks += dashes(tag, False, x, a, b)
            for k, s in enumerate((-1, 1)):  # solid edge lines
                marks.append(plane("%s_Edge%d" % (tag, k), x + s * (w / 2 - 0.4), (a + b) / 2,
                                   0.12, b - a, "#DADADA", MARK_Y))
    for i, (z, w) in enumerate(EW):
        for j, (a, b) in enumerate(spans(NS, -278, 278)):
            tag = "Mark_EW_%d_%d" % (i, j)
            marks += dashes(tag, True, z, a, b)
            for k, s in enumerate((-1, 1)):
                marks.append(plane("%s_Edge%d" % (tag, k), (a + b) / 2, z + s * (w / 2 - 0.4),
                                   b - a, 0.12, "#DADADA", MARK_Y))
    # Zebra crossings on the avenue at its junctions.
    for z, w in EW:
        for s in (-1, 1):
            zc = z + s * (w / 2 + 3.5)
            if abs(zc) > 278:
                continue
            for k in range(7):
                marks.append(plane("Zebra_%d_%d_%d" % (int(z), s, k), -1.75 - 6 + k * 2, zc, 0.9,
                                   4, "#EEEEEE", MARK_Y))

    blocks, props, ramps = [], [], []
    buildings = []
    lamp_n = [0]

    def lamp(x, z, yaw):
        lamp_n[0] += 1
        props.append(inst("World/Lamp", "Lamp_%d" % lamp_n[0], (x, 0, z), yaw))

    # Street lamps: both sides of the avenue, one side of the other streets, clear of junctions.
    for a, b in spans(EW, -278, 278):
        z = a + 6
        while z < b - 4:
            lamp(-1.75 - 7 - 1.2, z, 90)
            if z + 12 < b - 4:  # the staggered lamp must not stand in the next junction
                lamp(-1.75 + 7 + 1.2, z + 12, -90)
            z += 28
    for x, w in NS:
        if abs(x + 1.75) < 0.01:
            continue
        for a, b in spans(EW, -278, 278):
            z = a + 8
            while z < b - 4:
                side = 1 if x < 0 else -1  # the inner side, away from the edge
                lamp(x + side * (w / 2 + 1.2), z, -90 * side)
                z += 40
    for z, w in EW:
        for a, b in spans(NS, -278, 278):
            x = a + 10
            while x < b - 4:
                side = 1 if z < 0 else -1
                lamp(x, z + side * (w / 2 + 1.2), 180 if side > 0 else 0)
                x += 40

    # Blocks: between the edges of neighbouring streets.
    def inside(r, area):
        return r[0] >= area[0] - 1 and r[1] <= area[1] + 1 and r[2] >= area[2] - 1 and \
            r[3] <= area[3] + 1

    bi = 0
    for (xa, wa), (xb, wb) in zip(NS, NS[1:]):
        for (za, wza), (zb, wzb) in zip(EW, EW[1:]):
            x0, x1 = xa + wa / 2, xb - wb / 2
            z0, z1 = za + wza / 2, zb - wzb / 2
            bi += 1
            name = "Block_%d" % bi
            kids = []
            plaza_here = x0 <= PLAZA[0] + 6 and x1 >= PLAZA[1] - 1 and z0 <= PLAZA[2] + 1 and \
                z1 >= PLAZA[3]
            stunt_here = x0 <= STUNT[0] + 1 and x1 >= STUNT[1] - 1 and z0 <= STUNT[2] + 1 and \
                z1 >= STUNT[3] - 1
            kids.append(plane(name + "_Sidewalk", (x0 + x1) / 2, (z0 + z1) / 2, x1 - x0, z1 - z0,
                              SIDEWALK, ROAD_Y, 0.05))
            # Kerb strips along the block's edges, left open where the plaza meets its streets.
            edges = [("S", (x0 + x1) / 2, z0 + 0.15, x1 - x0, 0.3),
                     ("N", (x0 + x1) / 2, z1 - 0.15, x1 - x0, 0.3),
                     ("W", x0 + 0.15, (z0 + z1) / 2, 0.3, z1 - z0),
                     ("E", x1 - 0.15, (z0 + z1) / 2, 0.3, z1 - z0)]
            for e, cx, cz, sx, sz in edges:
                if (plaza_here and e in ("S", "E")) or stunt_here:
                    continue
                kids.append(plane("%s_Kerb%s" % (name, e), cx, cz, sx, sz, KERB, MARK_Y, 0.05))
            ix0, ix1, iz0, iz1 = x0 + 3, x1 - 3, z0 + 3, z1 - 3
            if plaza_here:
                ix0, ix1, iz0, iz1 = x0 + 3, x1 - 3, PLAZA[3] + 4, z1 - 3
                blocks.append(make_plaza())
            if stunt_here:
                blocks.append(make_stunt_lot(ramps))
                blocks.append(obj(name, children=kids))
                continue
            lots = []
            split(rng, (ix0, ix1, iz0, iz1), lots)
            for k, lot in enumerate(lots):
                centre_dist = math.hypot((lot[0] + lot[1]) / 2, (lot[2] + lot[3]) / 2)
                fill_lot(rng, "%s_Lot%d" % (name, k), lot, centre_dist, kids, buildings)
            blocks.append(obj(name, children=kids))

    # Barriers on the ring road's outer edge, open where the avenue leaves the district.
    n = 0
    for side in (-1, 1):
        for a, b in ((-EDGE, EDGE),):
            # along z at x = side * EDGE
            props.append(inst("World/Barrier", "Barrier_%d" % n, (side * EDGE, 0, 0), 90,
                              (2 * EDGE, 1, 1)))
            n += 1
        for a, b in ((-EDGE, -10.75), (7.25, EDGE)):
            props.append(inst("World/Barrier", "Barrier_%d" % n, ((a + b) / 2, 0, side * EDGE),
                              0, (b - a, 1, 1)))
            n += 1

    # Ramps on the streets, one each on the ring road and a side street: a kick across a lane.
    ramps.append(inst("World/Ramp", "Ramp_RingNorth", (60, 0.7, 272), 90, (5, 1.4, 9)))
    ramps.append(inst("World/Ramp", "Ramp_RingWest", (-272, 0.6, -60), 180, (5, 1.2, 8)))
    ramps.append(inst("World/Ramp", "Ramp_SideStreet", (70, 0.5, -140), -90, (4, 1.0, 7)))

    # Trees along the avenue's sidewalks, between the lamps.
    for a, b in spans(EW, -270, 270):
        z = a + 20
        while z < b - 8:
            props.append(inst("World/Tree", None, (-1.75 - 7 - 2.2, 0, z)))
            props.append(inst("World/Tree", None, (-1.75 + 7 + 2.2, 0, z + 6)))
            z += 28

    spawns = spawn_points([(0, 0, 0), (3.5, -10, 0), (0, -18, 0), (3.5, 12, 0),
                           (-3.5, 60, 180), (-150 + 2.5, -80, 0), (60, 100 - 3, 90),
                           (130 - 2.5, 40, 180)])
    return {"objects": objs + [
        obj("Roads", children=roads), obj("Markings", children=marks),
        obj("Blocks", children=blocks), obj("Buildings", children=buildings),
        obj("Props", children=props), obj("Ramps", children=ramps), spawns,
        out_of_bounds(HALF, HALF), obj("TrafficSystem"), gameplay_systems(8)]}


def split(rng, r, out, depth=0):
    """Cuts a lot into smaller ones, 14..45 m a side, longest side first."""
    x0, x1, z0, z1 = r
    w, d = x1 - x0, z1 - z0
    if (w <= 45 and d <= 45) or depth > 8:
        out.append(r)
        return
    if w >= d:
        c = x0 + w * rng.uniform(0.35, 0.65)
        split(rng, (x0, c, z0, z1), out, depth + 1)
        split(rng, (c, x1, z0, z1), out, depth + 1)
    else:
        c = z0 + d * rng.uniform(0.35, 0.65)
        split(rng, (x0, x1, z0, c), out, depth + 1)
        split(rng, (x0, x1, c, z1), out, depth + 1)


def fill_lot(rng, name, lot, centre_dist, kids, buildings):
    x0, x1, z0, z1 = lot
    w, d = x1 - x0, z1 - z0
    roll = rng.random()
    if roll < 0.1 and w > 16 and d > 16:  # a small park
        kids.append(plane(name + "_Park", (x0 + x1) / 2, (z0 + z1) / 2, w - 2, d - 2, GRASS,
                          MARK_Y, 0.02))
        for t in range(int(w * d // 160) + 1):
            kids.append(inst("World/Tree", None, (rng.uniform(x0 + 3, x1 - 3), 0,
                                                   rng.uniform(z0 + 3, z1 - 3))))
        kids.append(inst("World/Bench", None, ((x0 + x1) / 2, 0, z0 + 2.5)))
        return
    # Taller near the middle of the district.
    tall = max(0.0, 1 - centre_dist / 320)
    h = rng.uniform(8, 18) + rng.random() ** 2 * 55 * tall
    inset = rng.uniform(0.5, 2.0)
    bw, bd = w - 2 * inset, d - 2 * inset
    cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
    prefab = "World/Office" if h > 30 and rng.random() < 0.7 else "World/Building"
    color = rng.choice(FACADES)
    buildings.append(inst(prefab, name, (cx, h / 2, cz), 0, (bw, h, bd), color))
    if h < 30 and rng.random() < 0.45:  # a roof unit
        uw, ud = min(6, bw * 0.3), min(5, bd * 0.3)
        buildings.append(inst("World/RoofUnit", name + "_Roof",
                              (cx + rng.uniform(-bw, bw) * 0.2, h + 1.0,
                               cz + rng.uniform(-bd, bd) * 0.2), 0, (uw, 2, ud)))
    elif h >= 30 and rng.random() < 0.5:  # a setback crown
        ch = rng.uniform(6, 14)
        buildings.append(inst("World/Building", name + "_Crown", (cx, h + ch / 2, cz), 0,
                              (bw * 0.6, ch, bd * 0.6), rng.choice(FACADES)))


def make_plaza():
    x0, x1, z0, z1 = PLAZA
    cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
    # Inset from the west kerb so the two strips do not share a plane.
    kids = [plane("DriftSquare_Paving", cx + 0.2, cz, x1 - x0 - 0.4, z1 - z0, PAVING, MARK_Y, 0.1)]
    # Paving joints every 12 m, so speed and slides read on the open surface.
    gx = x0 + 6
    while gx < x1 - 1:
        kids.append(plane("Joint_X%d" % int(gx), gx, cz, 0.25, z1 - z0 - 1, "#5E5A54",
                          MARK_Y + 0.01))
        gx += 12
    gz = z0 + 6
    while gz < z1 - 1:
        kids.append(plane("Joint_Z%d" % int(gz), cx, gz, x1 - x0 - 1, 0.25, "#5E5A54",
                          MARK_Y + 0.01))
        gz += 12
    # Painted guides: a centre circle drawn as short strips.
    for i in range(36):
        a = i * math.tau / 36
        r = 22
        kids.append(obj("Circle_%d" % i, position=(cx + r * math.sin(a), MARK_Y + 0.02,
                                                   cz + r * math.cos(a)),
                        rotation=(0, math.degrees(a) + 90, 0),
                        components=[mesh("Plane", (4.2, 1, 0.6), "#F0F0F0", shadows=False)]))
    # Lamps, benches and planters on the rim only; the middle stays open.
    n = 0
    for x in range(int(x0) + 12, int(x1) - 4, 24):
        kids.append(inst("World/Lamp", "SquareLamp_%d" % n, (x, 0, z1 - 1.5), 180))
        kids.append(inst("World/Bench", "SquareBench_%d" % n, (x + 8, 0, z1 - 1.2), 180))
        n += 1
    for z in range(int(z0) + 14, int(z1) - 4, 26):
        kids.append(inst("World/Tree", "SquareTree_%d" % n, (x0 + 2, 0, z)))
        n += 1
    return obj("DriftSquare", children=kids)


def make_stunt_lot(ramps):
    x0, x1, z0, z1 = STUNT
    cx, cz = (x0 + x1) / 2, (z0 + z1) / 2
    kids = [plane("StuntLot_Tarmac", cx, cz, x1 - x0, z1 - z0, "#45484D", MARK_Y, 0.1)]
    ramps.append(inst("World/Ramp", "Ramp_StuntBig", (cx - 30, 1.0, cz), 90, (8, 2.0, 14)))
    ramps.append(inst("World/Ramp", "Ramp_StuntKicker", (cx + 25, 0.6, cz - 30), 0,
                      (5, 1.2, 6)))
    ramps.append(inst("World/Ramp", "Ramp_StuntLanding", (cx + 25, 0.6, cz + 10), 180,
                      (5, 1.2, 9)))
    n = 0
    for x in range(int(x0) + 6, int(x1) - 2, 10):
        for z in (z0 + 2, z1 - 2):
            kids.append(inst("World/Cone", "StuntCone_%d" % n, (x, 0.05, z)))
            n += 1
    return obj("StuntLot", children=kids)


# ---------------------------------------------------------------------------------------------
# Drift: a large open pad with cones.

def gen_drift(rng):
    objs = [ground("Drift Ground", 1200, 1200, 100, "#5B6B4A")]
    objs.append(obj("SpawnPoint", position=(-12, 0.6, -120)))
    objs += sun_and_sky(150, 1000, "#4A86D4", "#C8D8EA")
    pad = [plane("Pad", 0, 0, 320, 320, "#3C3F44", ROAD_Y, 0.15)]
    # Border lines and a start grid.
    for k, (cx, cz, sx, sz) in enumerate(((0, -158, 316, 0.3), (0, 158, 316, 0.3),
                                          (-158, 0, 0.3, 316), (158, 0, 0.3, 316))):
        pad.append(plane("PadEdge_%d" % k, cx, cz, sx, sz, "#EDEDED", MARK_Y))
    for i in range(8):
        x = -12 + (i % 4) * 8
        z = -120 - (i // 4) * 10
        pad.append(plane("Grid_%d" % i, x, z + 3, 3, 0.3, "#EDEDED", MARK_Y))
    cones = []
    # Two drift circles and a slalom down the middle.
    for c, (cx, cz, r) in enumerate(((-70, 40, 28), (70, 40, 28))):
        for i in range(20):
            a = i * math.tau / 20
            cones.append(inst("World/Cone", "Cone_C%d_%d" % (c, i),
                              (cx + r * math.sin(a), 0.05, cz + r * math.cos(a))))
        cones.append(inst("World/Cone", "Cone_C%d_Middle" % c, (cx, 0.05, cz)))
    for i in range(10):
        cones.append(inst("World/Cone", "Cone_Slalom_%d" % i, (0, 0.05, -80 + i * 16)))
    # A hairpin gate at the far end.
    for i in range(8):
        cones.append(inst("World/Cone", "Cone_Gate_%d" % i, (-20 + i * 5.7, 0.05, 120)))
    props = []
    # Barriers round the pad, with an opening at the start grid.
    props.append(inst("World/Barrier", "Barrier_N", (0, 0, 166), 0, (332, 1, 1)))
    props.append(inst("World/Barrier", "Barrier_W", (-166, 0, 0), 90, (332, 1, 1)))
    props.append(inst("World/Barrier", "Barrier_E", (166, 0, 0), 90, (332, 1, 1)))
    props.append(inst("World/Barrier", "Barrier_SW", (-95, 0, -166), 0, (142, 1, 1)))
    props.append(inst("World/Barrier", "Barrier_SE", (95, 0, -166), 0, (142, 1, 1)))
    for k, (x, z) in enumerate(((-170, -170), (170, -170), (-170, 170), (170, 170))):
        props.append(inst("World/Lamp", "Floodlight_%d" % k, (x, 0, z), 45 if x < 0 else -45,
                          (2, 2, 2)))
    # Pit buildings and a stand past the south barrier.
    stands = []
    for k in range(5):
        stands.append(inst("World/Building", "Pit_%d" % k, (-60 + k * 30, 4, -200), 0,
                           (24, 8, 14), rng.choice(FACADES)))
    stands.append(inst("World/Office", "Tower", (150, 14, -210), 0, (14, 28, 14), "#D9D4CC"))
    spawns = spawn_points([(-12 + (i % 4) * 8, -120 - (i // 4) * 10, 0) for i in range(8)])
    return {"objects": objs + [
        obj("DriftPad", children=pad), obj("Cones", children=cones), obj("Props", children=props),
        obj("Buildings", children=stands), spawns, out_of_bounds(280, 280),
        gameplay_systems(8, traffic=False)]}


# ---------------------------------------------------------------------------------------------
# Otoyol: a long straight highway, three lanes each way and a central barrier.

def gen_otoyol(rng):
    length = 2000.0
    half = length / 2
    objs = [ground("Highway Ground", 400, length + 200, 100, "#5E7A45")]
    objs.append(obj("SpawnPoint", position=(3.9, 0.6, -half + 40)))
    objs += sun_and_sky(200, 1400, "#3F7FD0", "#C9D9E6")
    road = []
    for s, name in ((1, "Northbound"), (-1, "Southbound")):
        road.append(plane(name, s * 9.0, 0, 15.0, length + 40, "#3A3D42", ROAD_Y, 0.12))
        # Solid edge lines, dashed lane lines every 20 m.
        road.append(plane(name + "_InnerEdge", s * 2.2, 0, 0.15, length, "#F1C40F", MARK_Y))
        road.append(plane(name + "_OuterEdge", s * 13.4, 0, 0.15, length, "#EDEDED", MARK_Y))
        for k, x in enumerate((5.75, 9.5)):
            road += dashes("%s_Lane%d" % (name, k), False, s * x, -half, half, 6, 20)
    road.append(plane("Median", 0, 0, 3.0, length + 40, "#7D7A73", ROAD_Y, 0.05))
    props = []
    # The central barrier and the guard rails, in 100 m pieces.
    n = 0
    for z in range(int(-half), int(half), 100):
        props.append(inst("World/Barrier", "Median_%d" % n, (0, 0, z + 50), 90, (100, 1, 1)))
        for s in (-1, 1):
            props.append(inst("World/Barrier", "Rail_%d_%d" % (n, s), (s * 16.8, 0, z + 50), 90,
                              (100, 1, 1)))
        n += 1
    # Lamps on the median every 50 m, arms alternating over each carriageway.
    for k, z in enumerate(range(int(-half) + 25, int(half), 50)):
        props.append(inst("World/Lamp", "Lamp_%d" % k, (0.6 if k % 2 else -0.6, 0.9, z),
                          90 if k % 2 else -90, (1, 1.4, 2.6)))
    # Sign gantries spanning both carriageways.
    gantries = []
    for k, z in enumerate(range(int(-half) + 300, int(half), 400)):
        kids = []
        for s in (-1, 1):
            kids.append(obj("Post%d" % s, position=(s * 18.5, 0, 0), layer=OBSTACLE,
                            components=[box_collider((0.6, 7, 0.6), center=(0, 3.5, 0)),
                                        mesh("Box", (0.6, 7, 0.6), "#8A8F96", center=(0, 3.5, 0),
                                             metallic=0.7)]))
            kids.append(obj("Sign%d" % s, components=[
                mesh("Box", (9, 2.4, 0.2), "#1E7A3C", center=(s * 8, 5.6, -0.25))]))
        kids.append(obj("Beam", components=[mesh("Box", (37.6, 0.5, 0.5), "#8A8F96",
                                                 center=(0, 6.8, 0), metallic=0.7)]))
        gantries.append(obj("Gantry_%d" % k, position=(0, 0, z), layer=OBSTACLE, children=kids))
    # Low hills and farm buildings either side, out of reach.
    scenery = []
    for k in range(40):
        s = -1 if k % 2 else 1
        z = rng.uniform(-half, half)
        x = s * rng.uniform(60, 180)
        if rng.random() < 0.5:
            scenery.append(inst("World/Building", "Farm_%d" % k, (x, 4, z), rng.uniform(0, 90),
                                (rng.uniform(10, 24), 8, rng.uniform(10, 20)),
                                rng.choice(FACADES)))
        else:
            scenery.append(inst("World/Tree", "Tree_%d" % k, (x, 0, z), 0, (2, 2, 2)))
    pts = []
    for i in range(8):
        lane = (3.9, 7.6, 11.4)[i % 3]
        pts.append((lane, -half + 40 - (i // 3) * 12, 0))
    return {"objects": objs + [
        obj("Highway", children=road), obj("Props", children=props),
        obj("Gantries", children=gantries), obj("Scenery", children=scenery),
        spawn_points(pts), out_of_bounds(150, half + 20), obj("TrafficSystem"),
        gameplay_systems(8)]}


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        # One object per line keeps diffs of a regenerated layout readable.
        f.write(dump(data))
        f.write("\n")


def dump(data, indent=0):
    """JSON with lists of objects broken one per line and everything else compact."""
    pad = "  " * indent
    if isinstance(data, dict):
        items = []
        for k, v in data.items():
            items.append("%s  %s: %s" % (pad, json.dumps(k), dump(v, indent + 1).lstrip()))
        if all(not isinstance(v, (dict, list)) or not has_objects(v) for v in data.values()):
            return pad + json.dumps(data, separators=(", ", ": "))
        return pad + "{\n" + ",\n".join(items) + "\n" + pad + "}"
    if isinstance(data, list) and has_objects(data):
        return pad + "[\n" + ",\n".join(dump(v, indent + 1) for v in data) + "\n" + pad + "]"
    return pad + json.dumps(data, separators=(", ", ": "))


def has_objects(v):
    return isinstance(v, list) and any(isinstance(e, dict) and ("name" in e or "prefab" in e)
                                       for e in v)


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data")
    for name, p in prefabs().items():
        write(os.path.join(data, "prefabs", "World", name + ".json"), p)
    write(os.path.join(data, "scenes", "ZI3SinglePlayer.json"), gen_district(random.Random(9)))
    write(os.path.join(data, "scenes", "Drift.json"), gen_drift(random.Random(2)))
    write(os.path.join(data, "scenes", "Otoyol.json"), gen_otoyol(random.Random(3)))


if __name__ == "__main__":
    main()
