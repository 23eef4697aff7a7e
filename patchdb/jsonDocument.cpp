#include "jsonDocument.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace pluginLib::patchDB
{
	namespace
	{
		// JUCE's parser recurses once per nesting level; a deep document would overflow the stack.
		constexpr int g_maxJsonDepth = 64;

		bool jsonDepthWithin(const char* _begin, const char* _end, const int _maxDepth)
		{
			int depth = 0;
			bool inString = false;
			for (auto* p = _begin; p < _end; ++p)
			{
				const char c = *p;
				if (inString)
				{
					if (c == '\\')
						++p;
					else if (c == '"')
						inString = false;
					continue;
				}
				if (c == '"')
					inString = true;
				else if (c == '[' || c == '{')
				{
					if (++depth > _maxDepth)
						return false;
				}
				else if (c == ']' || c == '}')
					--depth;
			}
			return true;
		}

		// The length of the UTF-8 sequence at _p: no overlong form, no surrogate, nothing past
		// U+10FFFF; 0 when there is none.
		size_t utf8Length(const uint8_t* _p, const uint8_t* _end)
		{
			const auto lead = *_p;
			if (lead < 0x80)
				return 1;
			size_t n;
			uint8_t lo = 0x80, hi = 0xbf;
			if (lead >= 0xc2 && lead <= 0xdf)			n = 2;
			else if (lead == 0xe0)						n = 3, lo = 0xa0;
			else if (lead == 0xed)						n = 3, hi = 0x9f;
			else if (lead >= 0xe1 && lead <= 0xef)		n = 3;
			else if (lead == 0xf0)						n = 4, lo = 0x90;
			else if (lead >= 0xf1 && lead <= 0xf3)		n = 4;
			else if (lead == 0xf4)						n = 4, hi = 0x8f;
			else										return 0;
			if (static_cast<size_t>(_end - _p) < n || _p[1] < lo || _p[1] > hi)
				return 0;
			for (size_t i = 2; i < n; ++i)
			{
				if ((_p[i] & 0xc0) != 0x80)
					return 0;
			}
			return n;
		}

		// Plain JSON as the standard defines it, valid UTF-8, no name that JUCE's parser would
		// refuse: the text JUCE writes. Anything else is left to JUCE's own parser.
		class StrictReader
		{
		public:
			StrictReader(const char* _begin, const char* _end) : m_p(_begin), m_end(_end) {}

			const char* pos() const { return m_p; }
			ptrdiff_t remaining() const { return m_end - m_p; }
			bool peek(const char _c) const { return m_p < m_end && *m_p == _c; }
			bool take(const char _c)
			{
				if (!peek(_c))
					return false;
				++m_p;
				return true;
			}

			void skipWhitespace()
			{
				while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
					++m_p;
			}

			// A member name after its opening quote, decoded; empty names are refused as JUCE does.
			bool name(std::string* _out)
			{
				if (peek('"'))
					return false;
				return string(_out) && take(':');
			}

			// After the opening quote; decoded into _out when given.
			bool string(std::string* _out)
			{
				while (m_p < m_end)
				{
					const auto c = static_cast<unsigned char>(*m_p++);
					if (c == '"')
					{
						skipWhitespace();
						return true;
					}
					if (c < 0x20)
						return false;
					if (c == '\\')
					{
						if (!escape(_out))
							return false;
						continue;
					}
					const char* start = m_p - 1;
					if (c >= 0x80)
					{
						const auto n = utf8Length(reinterpret_cast<const uint8_t*>(start), reinterpret_cast<const uint8_t*>(m_end));
						if (!n)
							return false;
						m_p = start + n;
					}
					if (_out)
						_out->append(start, m_p);
				}
				return false;
			}

			bool value()
			{
				if (m_p >= m_end)
					return false;
				switch (*m_p)
				{
				case '{':	++m_p; return object();
				case '[':	++m_p; return array();
				case '"':	++m_p; return string(nullptr);
				case 't':	return literal("true");
				case 'f':	return literal("false");
				case 'n':	return literal("null");
				default:	return number();
				}
			}

		private:
			bool object() { return members('}', true); }
			bool array() { return members(']', false); }

			// The members up to the closing bracket, after the opening one: values, each after
			// its name in an object
			bool members(const char _close, const bool _named)
			{
				const Nesting nesting(*this);
				if (m_depth > g_maxJsonDepth)
					return false;
				skipWhitespace();
				if (take(_close))
					return true;
				for (;;)
				{
					skipWhitespace();
					if (_named && (!take('"') || !name(nullptr)))
						return false;
					skipWhitespace();
					if (!value())
						return false;
					skipWhitespace();
					if (take(','))
						continue;
					return take(_close);
				}
			}

			bool literal(const char* _text)
			{
				for (; *_text; ++_text)
				{
					if (!take(*_text))
						return false;
				}
				return true;
			}

			bool digits()
			{
				const auto* start = m_p;
				while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
					++m_p;
				return m_p != start;
			}

			bool number()
			{
				take('-');
				if (take('0'))
				{
					if (m_p < m_end && *m_p >= '0' && *m_p <= '9')
						return false;
				}
				else if (!digits())
					return false;
				if (take('.') && !digits())
					return false;
				if (take('e') || take('E'))
				{
					if (!take('+'))
						take('-');
					if (!digits())
						return false;
				}
				return true;
			}

			bool escape(std::string* _out)
			{
				if (m_p >= m_end)
					return false;
				char decoded;
				switch (*m_p++)
				{
				case '"':	decoded = '"'; break;
				case '\\':	decoded = '\\'; break;
				case '/':	decoded = '/'; break;
				case 'b':	decoded = '\b'; break;
				case 'f':	decoded = '\f'; break;
				case 'n':	decoded = '\n'; break;
				case 'r':	decoded = '\r'; break;
				case 't':	decoded = '\t'; break;
				case 'u':	return unicodeEscape(_out);
				default:	return false;
				}
				if (_out)
					_out->push_back(decoded);
				return true;
			}

			// JUCE reads four hex digits as one character: a surrogate half or a zero is left to it
			bool unicodeEscape(std::string* _out)
			{
				if (m_end - m_p < 4)
					return false;
				uint32_t cp = 0;
				for (int i = 0; i < 4; ++i)
				{
					const auto d = juce::CharacterFunctions::getHexDigitValue(static_cast<juce::juce_wchar>(*m_p++));
					if (d < 0)
						return false;
					cp = (cp << 4) | static_cast<uint32_t>(d);
				}
				if (cp == 0 || (cp >= 0xd800 && cp <= 0xdfff))
					return false;
				if (!_out)
					return true;
				if (cp < 0x80)
					_out->push_back(static_cast<char>(cp));
				else if (cp < 0x800)
				{
					_out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
					_out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
				}
				else
				{
					_out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
					_out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
					_out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
				}
				return true;
			}

			struct Nesting
			{
				explicit Nesting(StrictReader& _r) : r(_r) { ++r.m_depth; }
				~Nesting() { --r.m_depth; }
				StrictReader& r;
			};

			const char* m_p;
			const char* const m_end;
			int m_depth = 1;	// the document's own object
		};

		// JUCE's strings read past the end of a cut UTF-8 sequence: such bytes become U+FFFD first.
		bool replaceInvalidUtf8(const std::vector<uint8_t>& _bytes, std::vector<uint8_t>& _result)
		{
			const auto* p = _bytes.data();
			const auto* end = p + _bytes.size();
			bool replaced = false;
			while (p < end)
			{
				const auto n = utf8Length(p, end);
				if (!replaced && n)
				{
					p += n;
					continue;
				}
				if (!replaced)
				{
					_result.assign(_bytes.data(), p);
					replaced = true;
				}
				if (n)
				{
					_result.insert(_result.end(), p, p + n);
					p += n;
				}
				else
				{
					_result.insert(_result.end(), {0xef, 0xbf, 0xbd});
					++p;
				}
			}
			return replaced;
		}

		// One value of a document the reader checked: JUCE's parser gives it the meaning it has.
		juce::var parseValue(const char* _begin, const char* _end)
		{
			return juce::JSON::fromString(juce::String::fromUTF8(_begin, static_cast<int>(_end - _begin)));
		}

		bool readMembers(StrictReader& _r, std::vector<JsonDocument::Member>& _members)
		{
			_members.clear();
			// names without escapes are looked up as the text holds them, the others as decoded
			std::unordered_map<std::string_view, size_t> index;
			std::deque<std::string> decodedNames;
			// a member of the database's files takes a hundred bytes and more
			const auto estimate = static_cast<size_t>(_r.remaining()) / 128;
			index.reserve(estimate);
			_members.reserve(estimate);
			_r.skipWhitespace();
			if (_r.take('}'))
				return true;
			for (;;)
			{
				_r.skipWhitespace();
				std::string key;
				if (!_r.take('"'))
					return false;
				const auto* nameStart = _r.pos();
				if (!_r.name(&key))
					return false;
				_r.skipWhitespace();
				const auto* start = _r.pos();
				if (!_r.value())
					return false;
				const std::string_view text(start, static_cast<size_t>(_r.pos() - start));

				std::string_view view(nameStart, key.size());
				if (view != key)
					view = decodedNames.emplace_back(key);
				const auto [it, added] = index.emplace(view, _members.size());
				if (added)
					_members.push_back({std::move(key), {}, text});
				else
					_members[it->second].text = text;
				_r.skipWhitespace();
				if (_r.take(','))
					continue;
				return _r.take('}');
			}
		}

		// JUCE's parser ignores what follows the object; so does this one.
		bool readStrict(const char* _begin, const char* _end, JsonDocument& _doc)
		{
			StrictReader r(_begin, _end);
			r.skipWhitespace();
			if (!r.take('{'))
				return false;
			juce::DynamicObject::Ptr root = new juce::DynamicObject();
			r.skipWhitespace();
			if (r.take('}'))
			{
				_doc.root = juce::var(root.get());
				return true;
			}
			for (;;)
			{
				r.skipWhitespace();
				std::string name;
				if (!r.take('"') || !r.name(&name))
					return false;
				r.skipWhitespace();
				const juce::Identifier id(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
				const bool isPatches = name == "patches";
				if (isPatches && r.take('{'))
				{
					if (!readMembers(r, _doc.patches))
						return false;
					_doc.hasPatches = true;
					root->setProperty(id, juce::var(new juce::DynamicObject()));
				}
				else
				{
					const auto* start = r.pos();
					if (!r.value())
						return false;
					root->setProperty(id, parseValue(start, r.pos()));
					if (isPatches)
					{
						_doc.hasPatches = false;
						_doc.patches.clear();
					}
				}
				r.skipWhitespace();
				if (r.take(','))
					continue;
				if (!r.take('}'))
					return false;
				_doc.root = juce::var(root.get());
				return true;
			}
		}

		// JUCE's number reader takes the character after a '-' unchecked: at the end of the text it
		// would read on past it. A digit there keeps it within the text; JUCE reaches it only when
		// the '-' stands as a value, and then refuses the text either way, as nothing closes its object.
		bool endsAfterMinus(const char* _begin, const char* _end)
		{
			const auto* end = std::find(_begin, _end, '\0');	// JUCE's text ends at a zero
			while (end > _begin && (static_cast<unsigned char>(end[-1]) >= 0x80 || juce::CharacterFunctions::isWhitespace(end[-1])))
				--end;
			return end > _begin && end[-1] == '-';
		}

		bool readWithJuce(const char* _begin, const char* _end, JsonDocument& _doc)
		{
			auto text = juce::String::fromUTF8(_begin, static_cast<int>(_end - _begin));
			if (endsAfterMinus(_begin, _end))
				text += "0";
			juce::var result;
			if (!juce::JSON::parse(text, result).wasOk())
				return false;
			// an array is an object to juce::var, but has no members
			auto* root = result.getDynamicObject();
			if (!root)
				return false;
			_doc.root = result;
			if (auto* patches = root->getProperty("patches").getDynamicObject())
			{
				_doc.hasPatches = true;
				for (const auto& prop : patches->getProperties())
					_doc.patches.push_back({prop.name.toString().toStdString(), prop.value, {}});
				root->setProperty("patches", juce::var(new juce::DynamicObject()));
			}
			return true;
		}

		void writeSpaces(juce::OutputStream& _out, const int _count)
		{
			_out.writeRepeatedByte(' ', static_cast<size_t>(_count));
		}

		// As JUCE writes a member's value at the given indentation.
		void writeValue(juce::OutputStream& _out, const juce::var& _value, const int _indent)
		{
			if (auto* obj = _value.getDynamicObject())
			{
				obj->writeAsJSON(_out, _indent, false, 15);
				return;
			}
			if (!_value.isArray())
			{
				juce::JSON::writeToStream(_out, _value);
				return;
			}
			// line breaks stand only between elements (strings escape theirs): each line moves right
			const auto text = juce::JSON::toString(_value);
			_out << text.replace(juce::String(juce::newLine), juce::String(juce::newLine) + juce::String::repeatedString(" ", _indent));
		}

		void writeMember(juce::OutputStream& _out, const juce::String& _name, const int _indent)
		{
			writeSpaces(_out, _indent);
			_out << '"' << juce::JSON::escapeString(_name) << "\": ";
		}

		// JUCE writes printable ASCII other than '"' and '\\' as it is: such names skip its escaping.
		void writeMember(juce::OutputStream& _out, const std::string& _name, const int _indent)
		{
			const bool plain = std::all_of(_name.begin(), _name.end(), [](const char _c) { return _c >= 32 && _c < 127 && _c != '"' && _c != '\\'; });
			if (!plain)
			{
				writeMember(_out, juce::String::fromUTF8(_name.data(), static_cast<int>(_name.size())), _indent);
				return;
			}
			writeSpaces(_out, _indent);
			_out << '"';
			_out.write(_name.data(), _name.size());
			_out << "\": ";
		}
	}

	juce::var JsonDocument::Member::get() const
	{
		return text.empty() ? value : parseValue(text.data(), text.data() + text.size());
	}

	bool parseJsonDocument(std::vector<uint8_t> _bytes, JsonDocument& _document)
	{
		_document = {};
		_document.bytes = std::move(_bytes);
		const auto& input = _document.bytes;
		// the strict reader checks UTF-8 and nesting itself
		if (readStrict(reinterpret_cast<const char*>(input.data()), reinterpret_cast<const char*>(input.data() + input.size()), _document))
			return true;
		const auto text = std::move(_document.bytes);
		_document = {};
		std::vector<uint8_t> valid;
		const auto& bytes = replaceInvalidUtf8(text, valid) ? valid : text;
		const auto* begin = reinterpret_cast<const char*>(bytes.data());
		const auto* end = begin + bytes.size();
		if (!jsonDepthWithin(begin, end, g_maxJsonDepth))
			return false;
		return readWithJuce(begin, end, _document);
	}

	juce::String writeJsonDocument(const juce::var& _root, const JsonMembers& _patches)
	{
		juce::MemoryOutputStream out;
		writeJsonDocument(out, _root, _patches);
		return out.toUTF8();
	}

	void writeJsonDocument(juce::MemoryOutputStream& _out, const juce::var& _root, const JsonMembers& _patches)
	{
		auto& out = _out;
		// a member of the database's files takes 150 bytes or so
		out.preallocate(1024 + _patches.size() * 160);
		out << '{' << juce::newLine;
		if (const auto* root = _root.getDynamicObject())
		{
			for (const auto& prop : const_cast<juce::DynamicObject*>(root)->getProperties())
			{
				writeMember(out, prop.name.toString(), 2);
				writeValue(out, prop.value, 2);
				out << ',' << juce::newLine;
			}
		}
		writeMember(out, std::string("patches"), 2);
		out << '{' << juce::newLine;
		for (size_t i = 0; i < _patches.size(); ++i)
		{
			const auto& [key, value] = _patches[i];
			writeMember(out, key, 4);
			writeValue(out, value, 4);
			if (i + 1 < _patches.size())
				out << ',';
			out << juce::newLine;
		}
		writeSpaces(out, 2);
		out << '}' << juce::newLine << '}';
	}
}
