/*
 * Layers a user's name and tag changes over a patch, and converts patch keys to text and back. The
 * patch's own name and tags are left as they are: the getters prefer what the attached
 * modifications hold, and these reach the patch through a weak pointer to build the merged tag set
 * that getTags returns. A key is written as field and value pairs joined by '|', and fromString
 * splits them again, rejoining or unescaping names that hold the separator.
 */
#include "patch.h"

#include "dataSource.h"

namespace pluginLib::patchDB
{
	// ---- PatchModifications

	void PatchModifications::updateCache()
	{
		const auto p = patch.lock();
		if (!p)
		{
			// Without a patch the differences stand alone until setModifications links one and
			// merges again.
			mergedTags = tags;
			return;
		}
		mergedTags = p->tags;
		for (const auto& [type, t] : tags.get())
		{
			for (const auto& tag : t.getAdded())
				mergedTags.add(type, tag);
			for (const auto& tag : t.getRemoved())
				mergedTags.addRemoved(type, tag);
		}
	}

	// Stores only what differs from the patch's own tags. Adding a tag the patch has just cancels
	// an earlier removal, and removing one it lacks just cancels an earlier addition: for a patch
	// tagged Bass, removing Bass records a removal and adding it again erases that record. False
	// when the patch is gone or nothing changed.
	bool PatchModifications::modifyTags(const TypedTags& _changes)
	{
		const auto p = patch.lock();
		if (!p)
			return false;

		bool changed = false;
		for (const auto& [type, t] : _changes.get())
		{
			for (const auto& tag : t.getAdded())
			{
				if (!p->tags.containsAdded(type, tag))
					changed |= tags.add(type, tag);
				else if (tags.containsRemoved(type, tag))
					changed |= tags.erase(type, tag);
			}
			for (const auto& tag : t.getRemoved())
			{
				if (p->tags.containsAdded(type, tag))
					changed |= tags.addRemoved(type, tag);
				else if (tags.containsAdded(type, tag))
					changed |= tags.erase(type, tag);
			}
		}
		if (!changed)
			return false;
		updateCache();
		return true;
	}

	juce::DynamicObject::Ptr PatchModifications::toJson() const
	{
		juce::DynamicObject::Ptr result = new juce::DynamicObject();
		result->setProperty("tags", juce::var(tags.toJson().get()));
		const auto p = patch.lock();
		// A name equal to the patch's own is no change and is left out; with the patch gone there
		// is nothing to compare with, so it is kept.
		if (!name.empty() && (!p || p->name != name))
			result->setProperty("name", juce::String(name));
		return result;
	}

	// Replaces the name and tags held so far. mergedTags is not rebuilt here: updateCache or
	// setModifications has to run before Patch::getTags shows the result.
	bool PatchModifications::fromJson(const juce::DynamicObject& _json)
	{
		name.clear();
		tags.clear();
		const auto n = _json.getProperty("name").toString().toStdString();
		if (!n.empty())
			name = n;
		if (const auto* t = _json.getProperty("tags").getDynamicObject())
			tags.fromJson(*t);
		return true;
	}

	// ---- Patch

	const std::string& Patch::getName() const
	{
		// An empty name in the modifications means not renamed.
		if (modifications && !modifications->name.empty())
			return modifications->name;
		return name;
	}

	const TypedTags& Patch::getTags() const
	{
		return modifications ? modifications->mergedTags : tags;
	}

	bool Patch::matches(const PatchKey& _key) const
	{
		if (_key.program != program || _key.hash != hash)
			return false;
		// An expired source counts as none: such a patch matches only a key without a source.
		if (const auto ds = source.lock())
			return _key.source && *ds == *_key.source;
		return !_key.source;
	}

	void Patch::setModifications(const PatchModificationsPtr& _mods)
	{
		modifications = _mods;
		if (!_mods)
			return;
		// Linked before the merge, as updateCache reads the patch's tags through this pointer.
		_mods->patch = weak_from_this();
		_mods->updateCache();
	}

	std::pair<PatchPtr, PatchModificationsPtr> Patch::createCopy(const DataSourceNodePtr& _target) const
	{
		if (const auto ds = source.lock(); ds && _target && *ds == *_target)
			return {};

		// The copy still shares this patch's modifications. It gets its own below, since passing
		// the shared ones to setModifications would turn their back pointer away from this patch.
		auto copy = std::make_shared<Patch>(*this);
		copy->source = _target;
		if (_target)
			_target->patches.insert(copy);

		if (!modifications)
			return {copy, {}};

		auto mods = std::make_shared<PatchModifications>();
		mods->name = modifications->name;
		mods->tags = modifications->tags;
		mods->mergedTags = modifications->mergedTags;
		copy->setModifications(mods);
		return {copy, mods};
	}

	// ---- PatchKey

	namespace
	{
		std::vector<std::string> splitKey(const std::string& _text)
		{
			std::vector<std::string> pieces;
			size_t start = 0;
			// Empty pieces between separators are kept, but a trailing separator adds none:
			// "a||b|" gives "a", "", "b".
			while (start < _text.size())
			{
				const auto pos = _text.find('|', start);
				if (pos == std::string::npos)
				{
					pieces.push_back(_text.substr(start));
					break;
				}
				pieces.push_back(_text.substr(start, pos - start));
				start = pos + 1;
			}
			return pieces;
		}

		// Leading decimal digits; a text without digits reads 0, a number past 32 bits saturates.
		uint32_t readNumber(const std::string& _text)
		{
			uint64_t value = 0;
			for (const char c : _text)
			{
				if (c < '0' || c > '9')
					break;
				value = value * 10 + static_cast<uint64_t>(c - '0');
				// Checked after each digit, so the next multiplication starts from at most 32 bits
				// and cannot overflow 64.
				if (value > 0xffffffffull)
					return 0xffffffff;
			}
			return static_cast<uint32_t>(value);
		}

		// The fixed fields that the writer puts after a data source's name, in their order.
		constexpr const char* g_tailFields[] = {"bank", "prog", "hash"};

		// True when the pieces from _start on are pairs whose fields follow the order of
		// g_tailFields, each at most once; bank then hash passes, hash then bank does not. No
		// pieces at all also pass.
		bool isTail(const std::vector<std::string>& _pieces, size_t _start)
		{
			if ((_pieces.size() - _start) & 1)
				return false;
			size_t field = 0;
			for (size_t i = _start; i < _pieces.size(); i += 2)
			{
				while (field < std::size(g_tailFields) && _pieces[i] != g_tailFields[field])
					++field;
				if (field == std::size(g_tailFields))
					return false;
				++field;
			}
			return true;
		}

		// A name may hold '|': it runs up to the longest tail of fixed fields that follows it.
		size_t findNameEnd(const std::vector<std::string>& _pieces, size_t _valueIndex)
		{
			// The first match is the longest tail. For type|x|name|A|B|prog|5|hash|h and value
			// index 3, j = 4 leaves five pieces, an odd count, and j = 5 leaves prog and hash, so
			// the name is A|B.
			for (size_t j = _valueIndex + 1; j <= _pieces.size(); ++j)
			{
				if (isTail(_pieces, j))
					return j;
			}
			return _valueIndex + 1;
		}
	}

	namespace
	{
		// A name holding '|' is written under this field, in place of "name", with '%' and '|'
		// escaped: every landed key has "name" there, so none reads as this form, and its name
		// comes back whole whatever it holds
		constexpr const char* g_escapedNameField = "name%";

		// '%' is escaped too, so a name that already holds "%7C" comes back unchanged: "5%|x"
		// becomes "5%25%7Cx".
		std::string escapeName(const std::string& _name)
		{
			std::string out;
			out.reserve(_name.size() + 8);
			for (const char c : _name)
			{
				if (c == '%')
					out += "%25";
				else if (c == '|')
					out += "%7C";
				else
					out += c;
			}
			return out;
		}

		std::string unescapeName(const std::string& _text)
		{
			std::string out;
			out.reserve(_text.size());
			// One pass, so a decoded '%' is not read again: "%257C" gives "%7C", not '|'.
			for (size_t i = 0; i < _text.size(); ++i)
			{
				const auto code = _text.compare(i, 3, "%25") == 0 ? '%' : (_text.compare(i, 3, "%7C") == 0 || _text.compare(i, 3, "%7c") == 0) ? '|' : '\0';
				if (code)
				{
					out += code;
					i += 2;
				}
				else
				{
					out += _text[i];
				}
			}
			return out;
		}

		// The data source's key; a name without '|' gives it byte for byte as the data source writes it
		std::string sourceKey(const DataSource& _source)
		{
			if (_source.name.find('|') == std::string::npos)
				return _source.toString();
			// The type must come first and the name second: fromString accepts the escaped field
			// only there.
			std::string s = "type|" + patchDB::toString(_source.type) + '|' + g_escapedNameField + '|' + escapeName(_source.name);
			if (_source.bank != g_invalidBank)
				s += "|bank|" + std::to_string(_source.bank);
			return s;
		}
	}

	PatchKey::PatchKey(const Patch& _patch) : source(_patch.source.lock()), hash(_patch.hash), program(_patch.program)
	{
	}

	std::string PatchKey::toString(const bool _withDataSource) const
	{
		// Applies even when the data source is left out of the text.
		if (!source || source->type == SourceType::Invalid)
			return {};
		std::string result;
		if (_withDataSource)
			result = sourceKey(*source) + '|';
		// A missing field reads back as g_invalidProgram, the key's default.
		if (program != g_invalidProgram)
			result += "prog|" + std::to_string(program) + '|';
		result += "hash|" + hashToString(hash);
		return result;
	}

	PatchKey PatchKey::fromString(const std::string& _text, const DataSourceNodePtr& _source)
	{
		const auto pieces = splitKey(_text);

		// where a name value holds '|', its pieces are joined again
		std::vector<std::string> pairs;
		for (size_t i = 0; i < pieces.size(); ++i)
		{
			pairs.push_back(pieces[i]);
			// An odd count means this piece stands as a field; a value that happens to be "name"
			// is left alone.
			if (pieces[i] == "name" && (pairs.size() & 1) && i + 1 < pieces.size())
			{
				const auto end = findNameEnd(pieces, i + 1);
				std::string name = pieces[i + 1];
				for (size_t j = i + 2; j < end; ++j)
					name += '|' + pieces[j];
				pairs.push_back(name);
				i = end - 1;
			}
		}

		// A field without a value makes the whole text invalid; _source is still untouched here.
		if (pairs.size() & 1)
			return {};

		PatchKey key;
		key.source = _source ? _source : std::make_shared<DataSourceNode>();
		// Unknown fields are skipped, absent ones keep what the source held, and a malformed hash
		// becomes all zeros.
		for (size_t i = 0; i < pairs.size(); i += 2)
		{
			const auto& n = pairs[i];
			const auto& v = pairs[i + 1];
			if (n == "type")
				key.source->type = toSourceType(v);
			else if (n == "name")
				key.source->name = v;
			else if (n == g_escapedNameField && i == 2 && pairs[0] == "type")
				key.source->name = unescapeName(v);
			else if (n == "bank")
				key.source->bank = readNumber(v);
			else if (n == "prog")
				key.program = readNumber(v);
			else if (n == "hash" && !hashFromString(key.hash, v))
				key.hash = {};
		}
		return key;
	}

	bool PatchKey::operator<(const PatchKey& _other) const
	{
		if (program != _other.program)
			return program < _other.program;
		// Exactly one key has a source: the one without sorts first. With none on either side the
		// hash decides.
		if (!source != !_other.source)
			return !source;
		if (source && _other.source)
		{
			// Both directions are tested, so equal sources in different nodes fall through to the
			// hash.
			if (*source < *_other.source)
				return true;
			if (*_other.source < *source)
				return false;
		}
		return hash < _other.hash;
	}

	std::string hashToString(const PatchHash& _hash)
	{
		static constexpr char digits[] = "0123456789abcdef";
		std::string s;
		s.reserve(32);
		for (const auto b : _hash)
		{
			s += digits[b >> 4];
			s += digits[b & 0xf];
		}
		return s;
	}

	bool hashFromString(PatchHash& _hash, const std::string& _text)
	{
		if (_text.size() != 32)
			return false;
		auto nibble = [](const char _c) -> int
		{
			if (_c >= '0' && _c <= '9') return _c - '0';
			if (_c >= 'a' && _c <= 'f') return _c - 'a' + 10;
			if (_c >= 'A' && _c <= 'F') return _c - 'A' + 10;
			return -1;
		};
		// Decoded apart, so _hash changes only when every digit is valid.
		PatchHash h{};
		for (size_t i = 0; i < h.size(); ++i)
		{
			const int hi = nibble(_text[i * 2]);
			const int lo = nibble(_text[i * 2 + 1]);
			if (hi < 0 || lo < 0)
				return false;
			h[i] = static_cast<uint8_t>(hi << 4 | lo);
		}
		_hash = h;
		return true;
	}
}
