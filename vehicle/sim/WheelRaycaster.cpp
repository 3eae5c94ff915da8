/*
 * Finds what a wheel's ray or swept tyre meets first. Boxes, planes and compounds of boxes get
 * exact tests written here, and other shapes go to Bullet's own ray test. There are two ways in:
 * GatherCandidates asks the broadphase once and the ray, sweep and count queries then share that
 * list until ForgetCandidates empties it, while Cast asks the broadphase afresh and also serves
 * Bullet's castRay. Both pass objects through Accepts first. The list holds plain pointers, so its
 * objects must stay in the world while it is in use.
 */
#include "vehicle/sim/WheelRaycaster.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kx {
namespace {

// Slab test in the box's own frame. A start inside the box reports a hit at distance 0 with the
// normal of the face it came in through, so a wheel that sank in is pushed back out.
bool RayBox(const btVector3& from, const btVector3& to, const btTransform& xf,
            const btBoxShape& box, RayHit& hit) {
    const btTransform inv = xf.inverse();
    const btVector3 o = inv(from);
    const btVector3 d = inv(to) - o;
    // The margin is included so that the hit lies on the surface Bullet's contacts use.
    const btVector3 h = box.getHalfExtentsWithMargin();
    // Times are fractions of the segment. The starting axis and sign matter only for a ray too
    // short to cross any slab: if it lies inside the box, it reports an upward normal in the box's
    // frame.
    float tEnter = -1e30f, tExit = 1e30f;
    int enterAxis = 1;
    float enterSign = 1.0f;
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to this pair of faces is between them for its whole length or misses the
        // box. Dividing by the tiny component would overflow.
        if (std::fabs(d[a]) < 1e-12f) {
            if (o[a] < -h[a] || o[a] > h[a]) return false;
            continue;
        }
        // With a half height of 1 and a ray from y = 3 to y = -1, d is -4, so t0 = 1 and t1 = 0.5.
        // The swap makes 0.5 the entry and 1 the exit, the sign is +1, and the hit is 2 m along
        // the ray on the top face.
        float t0 = (-h[a] - o[a]) / d[a];
        float t1 = (h[a] - o[a]) / d[a];
        // Entering through the face whose normal opposes the ray on this axis.
        float sign = d[a] > 0 ? -1.0f : 1.0f;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > tEnter) {
            tEnter = t0;
            enterAxis = a;
            enterSign = sign;
        }
        tExit = std::min(tExit, t1);
        if (tEnter > tExit) return false;
    }
    // A negative exit means the whole box is behind the start; an entry above 1 means it begins
    // past the end of the ray.
    if (tExit < 0.0f || tEnter > 1.0f) return false;
    // From y = 0.5 to y = -1.5 in the same box the entry is -0.25, which becomes 0 while the top
    // face's normal is kept.
    const float t = std::max(tEnter, 0.0f);
    btVector3 n(0, 0, 0);
    n[enterAxis] = enterSign;
    hit.hit = true;
    hit.distance = t * (to - from).length();
    hit.point = from + (to - from) * t;
    hit.normal = xf.getBasis() * n;
    return true;
}

// The plane is one-sided: its solid half lies against the normal, and a start in there is a hit at
// the start point whatever way the ray runs.
bool RayPlane(const btVector3& from, const btVector3& to, const btTransform& xf,
              const btStaticPlaneShape& plane, RayHit& hit) {
    const btTransform inv = xf.inverse();
    const btVector3 o = inv(from);
    const btVector3 d = inv(to) - o;
    const btVector3& n = plane.getPlaneNormal();
    const float c = plane.getPlaneConstant();
    // Signed height of the start over the plane, in the plane's own frame. A height of 0.5 with
    // along = -2 gives t = 0.25.
    const float above = n.dot(o) - c;
    const float along = n.dot(d);
    float t;
    if (above < 0.0f) {
        t = 0.0f;  // starts under the plane: report it so the wheel is pushed back up
    } else {
        // A level or rising ray can't reach the plane from above. This also keeps the division
        // below away from zero.
        if (along >= 0.0f) return false;
        t = -above / along;
        if (t > 1.0f) return false;
    }
    hit.hit = true;
    hit.distance = t * (to - from).length();
    hit.point = from + (to - from) * t;
    hit.normal = xf.getBasis() * n;
    return true;
}

// A compound of boxes (the tiled ground): its own tree finds the tiles along the ray and each tile
// gets the exact slab test. False in `handled` when a part is not a box.
bool RayBoxCompound(const btVector3& from, const btVector3& to, const btTransform& xf,
                    const btCompoundShape& compound, RayHit& hit, bool& handled) {
    // The return value counts only once this is true; until then the caller has to fall back on
    // the general test.
    handled = false;
    const btDbvt* tree = compound.getDynamicAabbTree();
    if (!tree || !tree->m_root) return false;
    struct Leaves : btDbvt::ICollide {
        const btCompoundShape& c;
        const btTransform& xf;
        btVector3 from, to;
        RayHit best;
        bool boxesOnly = true;
        Leaves(const btCompoundShape& cs, const btTransform& t, const btVector3& f,
               const btVector3& e)
            : c(cs), xf(t), from(f), to(e) {}
        void Process(const btDbvtNode* leaf) override {
            const int i = leaf->dataAsInt;
            const btCollisionShape* part = c.getChildShape(i);
            // Only parts whose tree leaf the ray reaches are looked at, so a compound with another
            // kind of part elsewhere still gets the exact test. One such part on the way discards
            // every box hit found here.
            if (part->getShapeType() != BOX_SHAPE_PROXYTYPE) {
                boxesOnly = false;
                return;
            }
            RayHit h;
            if (RayBox(from, to, xf * c.getChildTransform(i), *static_cast<const btBoxShape*>(part),
                       h) &&
                (!best.hit || h.distance < best.distance))
                best = h;
        }
    } leaves(compound, xf, from, to);
    // The tree is in the compound's local space, so its walk needs local end points. The box tests
    // keep the world ones, which leaves their hits in world space.
    const btTransform inv = xf.inverse();
    btDbvt::rayTest(tree->m_root, inv(from), inv(to), leaves);
    if (!leaves.boxesOnly) return false;
    handled = true;
    if (!leaves.best.hit) return false;
    hit = leaves.best;
    return true;
}

// Boxes that merely touch count as overlapping, so a ray lying exactly on an object's bounds is
// still tested.
bool AabbOverlap(const btVector3& aMin, const btVector3& aMax, const btVector3& bMin,
                 const btVector3& bMax) {
    return aMin.x() <= bMax.x() && aMax.x() >= bMin.x() && aMin.y() <= bMax.y() &&
           aMax.y() >= bMin.y() && aMin.z() <= bMax.z() && aMax.z() >= bMin.z();
}

struct GatherCallback : btBroadphaseAabbCallback {
    const WheelRaycaster& caster;
    std::vector<btCollisionObject*>& out;
    GatherCallback(const WheelRaycaster& c, std::vector<btCollisionObject*>& o)
        : caster(c), out(o) {}
    bool process(const btBroadphaseProxy* proxy) override {
        auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (object && caster.Accepts(object)) out.push_back(object);
        return true;
    }
};

}  // namespace

// Tests one object without any filtering. On a miss `hit` stays as it was, and on a hit its object
// field is left for the caller to fill in.
bool RayTestObject(const btVector3& from, const btVector3& to, btCollisionObject* object,
                   RayHit& hit) {
    const btCollisionShape* shape = object->getCollisionShape();
    const btTransform& xf = object->getWorldTransform();
    switch (shape->getShapeType()) {
        case BOX_SHAPE_PROXYTYPE:
            return RayBox(from, to, xf, *static_cast<const btBoxShape*>(shape), hit);
        case STATIC_PLANE_PROXYTYPE:
            return RayPlane(from, to, xf, *static_cast<const btStaticPlaneShape*>(shape), hit);
        case COMPOUND_SHAPE_PROXYTYPE: {
            bool handled = false;
            const bool got = RayBoxCompound(
                from, to, xf, *static_cast<const btCompoundShape*>(shape), hit, handled);
            if (handled) return got;
            break;
        }
        default:
            break;
    }
    btCollisionWorld::ClosestRayResultCallback cb(from, to);
    btTransform a, b;
    a.setIdentity();
    b.setIdentity();
    a.setOrigin(from);
    b.setOrigin(to);
    btCollisionWorld::rayTestSingle(a, b, object, shape, xf, cb);
    if (!cb.hasHit()) return false;
    hit.hit = true;
    // Bullet gives a fraction of the ray; the callers compare metres.
    hit.distance = cb.m_closestHitFraction * (to - from).length();
    hit.point = cb.m_hitPointWorld;
    hit.normal = cb.m_hitNormalWorld.safeNormalize();
    return true;
}

WheelRaycaster::WheelRaycaster(btCollisionWorld& world, const btCollisionObject* self, int mask)
    : world_(world), self_(self), mask_(mask) {}

void WheelRaycaster::AddIgnored(const btCollisionObject* object) {
    if (object && std::find(ignored_.begin(), ignored_.end(), object) == ignored_.end()) {
        ignored_.push_back(object);
    }
}

void WheelRaycaster::RemoveIgnored(const btCollisionObject* object) {
    ignored_.erase(std::remove(ignored_.begin(), ignored_.end(), object), ignored_.end());
}

// Turns away the car itself, objects without contact response, ignored objects and those whose
// group is outside the mask. Only the object's group is compared, not its own mask. An object
// without a broadphase proxy is refused too, which lets the queries on the candidate list read the
// proxy's bounds unchecked.
bool WheelRaycaster::Accepts(const btCollisionObject* object) const {
    if (object == self_ || !object->hasContactResponse()) return false;
    const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (!proxy || (proxy->m_collisionFilterGroup & mask_) == 0) return false;
    return std::find(ignored_.begin(), ignored_.end(), object) == ignored_.end();
}

// Replaces the list, and has to run before the queries that use it. The box must enclose all the
// rays and sweeps to follow, since an object outside it won't be found by them.
void WheelRaycaster::GatherCandidates(const btVector3& aabbMin, const btVector3& aabbMax) {
    candidates_.clear();
    GatherCallback cb(*this, candidates_);
    world_.getBroadphase()->aabbTest(aabbMin, aabbMax, cb);
    if (candidates_.size() > kMaxCandidates) {
        // A car in a heap of others would test every wheel against all of them: keep what it
        // can stand on (fixed objects) first, then the nearest others.
        const btVector3 centre = (aabbMin + aabbMax) * 0.5f;
        const auto rank = [&](const btCollisionObject* o) {
            const btBroadphaseProxy* p = o->getBroadphaseHandle();
            btVector3 gap(0, 0, 0);
            // Distance from the centre to the object's bounds on each axis, 0 when inside. With
            // the centre at 0 and bounds from 2 to 5 it is max(2, -5, 0) = 2.
            for (int a = 0; a < 3; ++a)
                gap[a] = std::max({p->m_aabbMin[a] - centre[a], centre[a] - p->m_aabbMax[a], 0.0f});
            const btVector3 mid = (p->m_aabbMin + p->m_aabbMax) * 0.5f;
            // False sorts before true, so static objects lead. The distance between middles
            // separates objects whose bounds both contain the centre.
            return std::tuple(!o->isStaticObject(), gap.length2(), (mid - centre).length2());
        };
        // Equal ranks keep the order the broadphase gave, so the cut doesn't depend on how the
        // sort treats ties.
        std::stable_sort(candidates_.begin(), candidates_.end(),
                         [&](const btCollisionObject* x, const btCollisionObject* y) {
                             return rank(x) < rank(y);
                         });
        candidates_.resize(kMaxCandidates);
    }
    // Forget the compounds no wheel is near any more (a shape may be freed once its body goes).
    std::erase_if(compoundKinds_, [&](const CompoundKind& k) {
        // Entries are matched by address, so one that outlived its shape could answer for a new
        // shape placed there. The list has already been cut, so a compound dropped by the limit is
        // forgotten as well.
        return std::none_of(
            candidates_.begin(), candidates_.end(),
            [&](const btCollisionObject* o) { return o->getCollisionShape() == k.shape; });
    });
}

// Drops the pointers so that none is left over once its object is removed. A small list keeps its
// memory, which spares the next gathering an allocation.
void WheelRaycaster::ForgetCandidates() {
    candidates_.clear();
    // A car in a heap of others gathers them all; let that much go again.
    if (candidates_.capacity() > kKeptCandidates) candidates_.shrink_to_fit();
}

// Returns the nearest hit among the gathered objects, or no hit when the list is empty. At equal
// distance the earlier candidate wins.
RayHit WheelRaycaster::CastAmongCandidates(const btVector3& from, const btVector3& to) const {
    RayHit best;
    btVector3 rMin = from, rMax = from;
    rMin.setMin(to);
    rMax.setMax(to);
    for (btCollisionObject* object : candidates_) {
        const btBroadphaseProxy* p = object->getBroadphaseHandle();
        if (!AabbOverlap(rMin, rMax, p->m_aabbMin, p->m_aabbMax)) continue;
        RayHit h;
        if (RayTestObject(from, to, object, h) && (!best.hit || h.distance < best.distance)) {
            h.object = object;
            best = h;
        }
    }
    return best;
}

// The distance is how far the shape's origin travels before touching, not the distance to the
// contact point: a fraction of 0.5 over a 0.4 m sweep gives 0.2 m.
RayHit WheelRaycaster::SweepAmongCandidates(const btConvexShape& shape, const btTransform& from,
                                            const btTransform& to) const {
    RayHit best;
    btVector3 aMin, aMax, bMin, bMax;
    shape.getAabb(from, aMin, aMax);
    shape.getAabb(to, bMin, bMax);
    // The union of the start and end bounds covers the path as long as the sweep doesn't turn the
    // shape.
    aMin.setMin(bMin);
    aMax.setMax(bMax);
    const float length = (to.getOrigin() - from.getOrigin()).length();
    for (btCollisionObject* object : candidates_) {
        const btBroadphaseProxy* p = object->getBroadphaseHandle();
        if (!AabbOverlap(aMin, aMax, p->m_aabbMin, p->m_aabbMax)) continue;
        btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
        btCollisionWorld::objectQuerySingle(&shape, from, to, object, object->getCollisionShape(),
                                            object->getWorldTransform(), cb, 0.0f);
        if (!cb.hasHit()) continue;
        const float d = cb.m_closestHitFraction * length;
        if (!best.hit || d < best.distance) {
            best.hit = true;
            best.distance = d;
            best.point = cb.m_hitPointWorld;
            best.normal = cb.m_hitNormalWorld;
            best.object = object;
        }
    }
    return best;
}

// True for the kinds of shape that RayTestObject can test exactly; a compound without parts counts
// as well. Although const, it may add to compoundKinds_, so calls on one raycaster must not
// overlap between threads.
bool WheelRaycaster::IsFlatFaced(const btCollisionShape* shape) const {
    const int type = shape->getShapeType();
    if (type == BOX_SHAPE_PROXYTYPE || type == STATIC_PLANE_PROXYTYPE) return true;
    if (type != COMPOUND_SHAPE_PROXYTYPE) return false;
    // A compound of boxes (tiles) takes the exact test too; a large one is looked at once.
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    const int parts = compound->getNumChildShapes();
    // Small compounds are scanned at every call, which needs no entry. The part count is stored
    // with a large one so that adding or removing a part leads to a new scan.
    const bool remember = parts > kScannedParts;
    if (remember)
        for (const CompoundKind& k : compoundKinds_)
            if (k.shape == shape && k.parts == parts) return k.boxes;
    bool boxes = true;
    for (int i = 0; i < parts && boxes; ++i)
        boxes = compound->getChildShape(i)->getShapeType() == BOX_SHAPE_PROXYTYPE;
    if (remember) compoundKinds_.push_back({shape, boxes, parts});
    return boxes;
}

// Counts candidates by their bounds, not their exact shapes. `concave` is set by any shape that
// IsFlatFaced rejects, so a sphere or a convex hull sets it too.
int WheelRaycaster::CandidatesIn(const btVector3& aabbMin, const btVector3& aabbMax,
                                 bool& concave) const {
    int count = 0;
    concave = false;
    for (const btCollisionObject* object : candidates_) {
        const btBroadphaseProxy* p = object->getBroadphaseHandle();
        if (!AabbOverlap(aabbMin, aabbMax, p->m_aabbMin, p->m_aabbMax)) continue;
        ++count;
        if (!IsFlatFaced(object->getCollisionShape())) concave = true;
    }
    return count;
}

// Doesn't read the candidate list, so it works without GatherCandidates.
RayHit WheelRaycaster::Cast(const btVector3& from, const btVector3& to) const {
    // The broadphase finds the objects along the ray; the exact per-shape test gives the hit.
    struct Collector : btBroadphaseRayCallback {
        const WheelRaycaster& caster;
        btVector3 from, to;
        RayHit best;
        Collector(const WheelRaycaster& c, const btVector3& f, const btVector3& t)
            : caster(c), from(f), to(t) {
            btVector3 dir = (t - f);
            const float len = dir.length();
            // A ray of no length gets a downward direction to avoid dividing by zero; its reach
            // below then comes out as 0.
            dir = len > 0 ? dir / len : btVector3(0, -1, 0);
            for (int i = 0; i < 3; ++i) {
                // Bullet's tree walk multiplies by these inverses and uses the signs to pick the
                // near and far side of each box. A large finite number stands in for the infinity
                // of a zero component.
                m_rayDirectionInverse[i] =
                    dir[i] == 0.0f ? BT_LARGE_FLOAT : static_cast<btScalar>(1.0) / dir[i];
            }
            m_signs[0] = m_rayDirectionInverse[0] < 0.0f;
            m_signs[1] = m_rayDirectionInverse[1] < 0.0f;
            m_signs[2] = m_rayDirectionInverse[2] < 0.0f;
            // The direction has unit length, so this is the ray's length: (0, -2, 0) gives 2.
            m_lambda_max = dir.dot(t - f);
        }
        bool process(const btBroadphaseProxy* proxy) override {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (!object || !caster.Accepts(object)) return true;
            RayHit h;
            if (RayTestObject(from, to, object, h) && (!best.hit || h.distance < best.distance)) {
                h.object = object;
                best = h;
            }
            // The walk has to go on after a hit, because the broadphase doesn't hand over objects
            // in order of distance.
            return true;
        }
    } collector(*this, from, to);
    world_.getBroadphase()->rayTest(from, to, collector);
    return collector.best;
}

// Bullet's entry point, built on Cast. Null means no hit and leaves `result` untouched. The
// distance goes back as a fraction of the ray: 0.3 m along a 1.2 m ray becomes 0.25.
void* WheelRaycaster::castRay(const btVector3& from, const btVector3& to,
                              btVehicleRaycasterResult& result) {
    const RayHit h = Cast(from, to);
    if (!h.hit) return nullptr;
    const float length = (to - from).length();
    result.m_hitPointInWorld = h.point;
    result.m_hitNormalInWorld = h.normal;
    result.m_distFraction = length > 0 ? h.distance / length : 0.0f;
    return const_cast<btCollisionObject*>(h.object);
}

}  // namespace kx
