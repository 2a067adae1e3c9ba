#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Geometry.h"
#include "ui/NavigationItem.h"
#include "ui/Responder.h"

namespace ui {

class NavigationController;
class TabBarController;
class View;

// A screen: owns its view, made on first use (loadView, then viewDidLoad),
// and hears the appearance calls in order as it is shown and hidden.
class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view; loads it on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);

    // Makes the view (default: a plain view of loadFrame() that follows its
    // container's size).
    virtual void loadView();
    // The frame the view is made with: the one its container gives it (a
    // navigation controller's content, a tab's page, the window for a
    // presented screen), else the screen's bounds. A screen lays its
    // content out by its view's bounds; what follows a later change of
    // them (a strip that takes room at the top) says so by its
    // autoresizing mask, or is laid out again in viewDidLayoutSubviews.
    Rect loadFrame() const;
    // Set by a container before it asks for the view.
    void setLoadFrame(const Rect& frame) { loadFrame_ = frame; hasLoadFrame_ = true; }
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // Around the layout of the view (after its size changed).
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }

    ViewController* parentViewController() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;

    // Whether the screen hides the navigation bar while it shows (its view
    // is made for the room it will have).
    virtual bool prefersNavigationBarHidden() const { return false; }

    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }

    // Modal screens: the presented one covers the window, sliding up when animated.
    void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return presented_.get(); }
    ViewController* presentingViewController() const { return presenting_; }

    // Appearance driving, for containers and the window.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isVisible() const { return state_ == State::Appeared || state_ == State::Appearing; }

    Responder* nextResponder() const override;

    static constexpr double kTransitionDuration = 0.3;

protected:
    // Children that appear and disappear with this controller.
    virtual std::vector<ViewController*> appearanceChildren() const { return {}; }

private:
    enum class State { Disappeared, Appearing, Appeared, Disappearing };
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    bool hidesBottomBar_ = false;
    Rect loadFrame_;
    bool hasLoadFrame_ = false;
    bool loading_ = false;
    State state_ = State::Disappeared;
    bool animatedTransition_ = false;
};

}  // namespace ui
