#pragma once
// The small component base the serial component needs: an owner that
// destroys what it owns, the reading state while stored properties are being
// applied, and Loaded once they all are.
#include <vector>

namespace plcmon::serial {

class TComponent {
  public:
    explicit TComponent(TComponent* AOwner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return m_owner; }

    // Stored-properties protocol: the reader sets Reading, writes the stored
    // values through the setters, clears Reading, then calls Loaded.
    bool Reading() const { return m_reading; }
    void SetReading(bool reading) { m_reading = reading; }
    virtual void Loaded() {}

  private:
    TComponent* m_owner;
    std::vector<TComponent*> m_owned;
    bool m_reading = false;
};

} // namespace plcmon::serial
